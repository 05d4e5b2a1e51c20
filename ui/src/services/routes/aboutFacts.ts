// The rows of the project facts table and their text for the clipboard.
import type { ProjectAbout } from '../../host/commands'

export const MISSING = '—'

export interface FactRow {
  label: string
  value: string
}

export interface AboutProject {
  name: string
  path: string
  base_url: string | null | undefined
}

const present = (value: unknown): value is string => typeof value === 'string' && value !== ''
const shown = (value: unknown): string => (present(value) ? value : MISSING)
const asStored = (value: unknown): string => (typeof value === 'string' ? value : MISSING)

export function factRows(project: AboutProject, about: ProjectAbout | null): FactRow[] {
  const rows: FactRow[] = [
    { label: 'Project Name', value: asStored(project.name) },
    { label: 'Project Directory', value: asStored(project.path) },
  ]
  if (present(about?.git_branch)) rows.push({ label: 'Git Branch', value: about.git_branch })
  if (present(about?.git_tag)) rows.push({ label: 'Git Tag', value: about.git_tag })
  rows.push(
    { label: 'Laravel Version', value: shown(about?.laravel_version) },
    { label: 'PHP Version', value: shown(about?.php_version) },
    { label: 'Composer Version', value: shown(about?.composer_version) },
    { label: 'URL', value: shown(project.base_url) },
  )
  return rows
}

export function factsText(project: AboutProject, about: ProjectAbout | null): string {
  return factRows(project, about)
    .map((row) => `${row.label}: ${row.value}`)
    .join('\n')
}
