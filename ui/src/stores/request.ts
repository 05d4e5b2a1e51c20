// The route the user is working on. The route browser chooses it; the project store clears,
// deselects and rebases it when the project or the environment changes. The request builder
// keeps its editing state here as well.
import { defineStore } from 'pinia'
import { ref, shallowRef } from 'vue'
import type { RouteRow } from '../db'
import type { ResponseRecord } from '../services/responseBody'

export const useRequestStore = defineStore('request', () => {
  const selectedRoute = shallowRef<RouteRow | null>(null)
  const baseUrl = ref('')
  const response = shallowRef<ResponseRecord | null>(null)
  const sending = ref(false)
  const sendError = ref<string | null>(null)
  // What each route showed when the user left it, by route id; lives for the page.
  const responseCache = new Map<number, unknown>()

  async function selectRoute(route: RouteRow, url: string): Promise<void> {
    selectedRoute.value = route
    baseUrl.value = url
  }

  function deselectRoute(): void {
    selectedRoute.value = null
  }

  function updateBaseUrl(url: string): void {
    baseUrl.value = url
  }

  function clearCache(): void {
    responseCache.clear()
  }

  return { selectedRoute, baseUrl, response, sending, sendError, responseCache, selectRoute, deselectRoute, updateBaseUrl, clearCache }
})
