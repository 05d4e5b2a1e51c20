// The bridge runs first: it takes the host's secret for this page load before anything else.
import './host/bridge'
import { createApp } from 'vue'
import { createPinia } from 'pinia'
// The font comes with the page: it works offline and no start reports itself to a font service.
import '@fontsource/jetbrains-mono/latin-300.css'
import '@fontsource/jetbrains-mono/latin-400.css'
import '@fontsource/jetbrains-mono/latin-500.css'
import '@fontsource/jetbrains-mono/latin-600.css'
import '@fontsource/jetbrains-mono/latin-700.css'
import './styles/main.css'
import App from './App.vue'
import { logDatabaseTo } from './db'
import { logger } from './services/logger'
import { isMac } from './services/platform'

logDatabaseTo((line) => logger.info('db', line))

if (isMac) document.documentElement.classList.add('is-macos')

const app = createApp(App)
app.use(createPinia())

app.config.errorHandler = (error, _instance, info) => {
  logger.error('app', `Unhandled Vue error (${info})`, error)
  console.error('[corvane:vue-error]', error)
}

window.addEventListener('unhandledrejection', (event) => {
  logger.error('app', 'Unhandled promise rejection', event.reason)
})

app.mount('#root')
