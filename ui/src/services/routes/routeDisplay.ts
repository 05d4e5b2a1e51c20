// How a stored route row reads in the quick view and what "Open in IDE" may be asked for.

const CONTROLLER_NAMESPACE = 'App\\Http\\Controllers\\'

// Closures and routes without an action have no file an editor could open.
export function hasOpenableController(controller: string | null | undefined): controller is string {
  return !!controller && controller !== 'Closure'
}

export function shortController(controller: string | null | undefined): string {
  if (!hasOpenableController(controller)) return 'N/A'
  return controller.startsWith(CONTROLLER_NAMESPACE)
    ? controller.slice(CONTROLLER_NAMESPACE.length)
    : controller
}

export function middlewareList(text: string | null | undefined): string[] {
  try {
    const parsed: unknown = JSON.parse(text ?? '')
    return Array.isArray(parsed) ? parsed.map(String) : []
  } catch {
    return []
  }
}
