// The application's one MCP server as the page sees it: whether it runs and on which port, the
// failure of the last start, and whether a switch is under way. The MCP settings tab switches
// it and the reset to defaults stops it, both through here, so neither holds a view of the
// server that the other has made stale.
import { defineStore } from 'pinia'
import { ref } from 'vue'
import { getMcpStatus, startMcpServer, stopMcpServer } from '../host/commands'
import { errorMessage, logger } from '../services/logger'

export const useMcpServerStore = defineStore('mcpServer', () => {
  const running = ref(false)
  // The port the running server listens on, which may differ from the configured one (the file
  // changed after the server started).
  const runningPort = ref<number | null>(null)
  const error = ref<string | null>(null)
  const switching = ref(false)

  async function start(port: number): Promise<void> {
    try {
      await startMcpServer(port)
      running.value = true
      runningPort.value = port
    } catch (failure) {
      running.value = false
      runningPort.value = null
      error.value = errorMessage(failure)
    }
  }

  async function stop(): Promise<void> {
    try {
      await stopMcpServer()
    } catch {
      // a server that cannot be stopped is gone as far as the page can tell
    }
    running.value = false
    runningPort.value = null
  }

  async function restart(port: number): Promise<void> {
    error.value = null
    await stop()
    await start(port)
  }

  // Starts at `port` or stops; a second switch while one is under way is ignored.
  async function toggle(port: number): Promise<void> {
    if (switching.value) return
    switching.value = true
    error.value = null
    try {
      if (running.value) await stop()
      else await start(port)
    } finally {
      switching.value = false
    }
  }

  // Reads whether the server runs, as a view that opens does; the failure of an earlier start
  // is not shown again.
  async function refresh(): Promise<void> {
    error.value = null
    try {
      const port = await getMcpStatus()
      running.value = port !== null
      runningPort.value = port
    } catch (failure) {
      logger.warn('mcp', `Failed to get MCP status: ${errorMessage(failure)}`)
      running.value = false
      runningPort.value = null
    }
  }

  return { running, runningPort, error, switching, start, stop, restart, toggle, refresh }
})
