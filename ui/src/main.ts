import { createApp, defineComponent, h, onMounted, ref } from 'vue'
import '@fontsource/jetbrains-mono/latin-300.css'
import '@fontsource/jetbrains-mono/latin-400.css'
import '@fontsource/jetbrains-mono/latin-500.css'
import '@fontsource/jetbrains-mono/latin-600.css'
import '@fontsource/jetbrains-mono/latin-700.css'
import './styles/main.css'
import { invoke } from './host'

// Until the application frame arrives, the page shows the product and one answer from the
// native side, so that a whole-program run has something real to look at.
const Placeholder = defineComponent(() => {
  const system = ref('…')
  onMounted(async () => {
    try {
      system.value = await invoke<string>('get_os_info')
    } catch (error) {
      system.value = String(error)
    }
  })
  return () =>
    h('main', { class: 'flex h-screen flex-col items-center justify-center gap-2 bg-[#1f1f23] text-zinc-100' }, [
      h('h1', { class: 'text-2xl font-semibold' }, 'Corvane'),
      h('p', { class: 'font-mono text-sm text-zinc-400', 'data-os-info': '' }, system.value),
    ])
})

createApp(Placeholder).mount('#root')
