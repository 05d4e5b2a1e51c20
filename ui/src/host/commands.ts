// The program's own named commands, one typed function each, with their argument and answer
// records as the native command table has them. Argument keys are camel case, answer keys
// snake case. Every failure rejects with the command's error text.
import { call } from './bridge'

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
  return call<string>('get_cwd')
}

export function getOsInfo(): Promise<string> {
  return call<string>('get_os_info')
}

export function appendLog(line: string): Promise<null> {
  return call<null>('append_log', { line })
}

export function readLogs(maxBytes?: number): Promise<string> {
  return call<string>('read_logs', maxBytes === undefined ? {} : { maxBytes })
}

export function rotateLog(): Promise<null> {
  return call<null>('rotate_log')
}

// The port of the running MCP server, or null while it is stopped.
export function getMcpStatus(): Promise<number | null> {
  return call<number | null>('get_mcp_status')
}

export function readMcpConfig(): Promise<McpConfig> {
  return call<McpConfig>('read_mcp_config')
}

export function writeMcpConfig(config: McpConfig): Promise<null> {
  return call<null>('write_mcp_config', { config })
}

export function startMcpServer(port: number): Promise<null> {
  return call<null>('start_mcp_server', { port })
}

export function stopMcpServer(): Promise<null> {
  return call<null>('stop_mcp_server')
}

export function openProject(
  path: string,
  dockerConfig: DockerConfig | null,
): Promise<OpenProjectResult> {
  return call<OpenProjectResult>('open_project', { path, dockerConfig })
}

export function scanProject(
  projectPath: string,
  dockerConfig: DockerConfig | null,
): Promise<ScanResult> {
  return call<ScanResult>('scan_project', { projectPath, dockerConfig })
}

export function getProjectAbout(
  projectPath: string,
  dockerConfig: DockerConfig | null,
): Promise<ProjectAbout> {
  return call<ProjectAbout>('get_project_about', { projectPath, dockerConfig })
}

export function openInIde(projectPath: string, controller: string, ide: string): Promise<null> {
  return call<null>('open_in_ide', { projectPath, controller, ide })
}

export function checkDockerAvailable(): Promise<boolean> {
  return call<boolean>('check_docker_available')
}

export function listDockerContainers(): Promise<string[]> {
  return call<string[]>('list_docker_containers')
}
