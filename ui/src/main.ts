import { createApp, h } from 'vue'
import './styles/main.css'

createApp({ render: () => h('h1', { class: 'p-4 text-xl' }, 'corvane') }).mount('#app')
