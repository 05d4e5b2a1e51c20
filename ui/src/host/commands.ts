// The program's own named commands, one typed function each, with their argument and answer
// records as the native command table has them. Argument keys are camel case, answer keys
// snake case. Every failure rejects with the command's error text.
import { invoke } from './bridge'

export interface DockerConfig {
  enabled: boolean
  container_name: string
  working_dir: string
}

export type BodyFieldType = 'string' | 'integer' | 'boolean' | 'file' | 'date' | 'array'

export interface BodyField {
  name: string
  field_type: BodyFieldType | string
  required: boolean
  rules_raw: string
  source: 'validated' | 'implied' | 'conditional' | 'inferred' | string
}

export interface ScannedRoute {
  method: string
  uri: string
  name: string | null
  controller: string | null
  middleware: unknown
  parameters: unknown
  body_fields: unknown
}

export interface ScanResult {
  routes: ScannedRoute[]
  errors: string[]
}

export interface OpenProjectResult {
  project: { name: string; path: string; base_url: string }
  is_laravel: boolean
  has_env: boolean
  has_vendor: boolean
  base_url: string
}

export interface ProjectAbout {
  git_branch?: string | null
  git_tag?: string | null
  laravel_version?: string | null
  php_version?: string | null
  composer_version?: string | null
  [key: string]: unknown
}

export interface McpConfig {
  port: number
}

export function getCwd(): Promise<string> {
  return invoke<string>('get_cwd')
}

export function getOsInfo(): Promise<string> {
  return invoke<string>('get_os_info')
}

export function appendLog(line: string): Promise<null> {
  return invoke<null>('append_log', { line })
}

export function readLogs(maxBytes?: number): Promise<string> {
  return invoke<string>('read_logs', maxBytes === undefined ? {} : { maxBytes })
}

export function rotateLog(): Promise<null> {
  return invoke<null>('rotate_log')
}

// The port of the running MCP server, or null while it is stopped.
export function getMcpStatus(): Promise<number | null> {
  return invoke<number | null>('get_mcp_status')
}

export function readMcpConfig(): Promise<McpConfig> {
  return invoke<McpConfig>('read_mcp_config')
}

export function writeMcpConfig(config: McpConfig): Promise<null> {
  return invoke<null>('write_mcp_config', { config })
}

export function startMcpServer(port: number): Promise<null> {
  return invoke<null>('start_mcp_server', { port })
}

export function stopMcpServer(): Promise<null> {
  return invoke<null>('stop_mcp_server')
}

export function openProject(
  path: string,
  dockerConfig: DockerConfig | null,
): Promise<OpenProjectResult> {
  return invoke<OpenProjectResult>('open_project', { path, dockerConfig })
}

export function scanProject(
  projectPath: string,
  dockerConfig: DockerConfig | null,
): Promise<ScanResult> {
  return invoke<ScanResult>('scan_project', { projectPath, dockerConfig })
}

export function getProjectAbout(
  projectPath: string,
  dockerConfig: DockerConfig | null,
): Promise<ProjectAbout> {
  return invoke<ProjectAbout>('get_project_about', { projectPath, dockerConfig })
}

export function openInIde(projectPath: string, controller: string, ide: string): Promise<null> {
  return invoke<null>('open_in_ide', { projectPath, controller, ide })
}

export function checkDockerAvailable(): Promise<boolean> {
  return invoke<boolean>('check_docker_available')
}

export function listDockerContainers(): Promise<string[]> {
  return invoke<string[]>('list_docker_containers')
}
