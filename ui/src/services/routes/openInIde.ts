// Opens a route's controller in the user's editor. A failure only reaches the log: the editor
// is the user's own program and the page has nothing to offer about it.
import { openInIde } from '../../host/commands'
import { logger } from '../logger'

export async function openControllerInIde(
  projectPath: string,
  controller: string,
  ide: string,
): Promise<void> {
  try {
    await openInIde(projectPath, controller, ide)
  } catch (failure) {
    logger.error('app', 'Failed to open in IDE', failure)
  }
}
