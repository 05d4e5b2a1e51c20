// The MCP view's port rules and the client snippets it offers for the endpoint.

export const MCP_DEFAULT_PORT = 39821
export const MCP_MIN_PORT = 10000
export const MCP_MAX_PORT = 65535

// The port a field value stands for: empty or 0 means the default, anything else is pulled
// into the offered range (never refused, never rounded).
export function clampMcpPort(raw: number | string | null | undefined): number {
  const value = typeof raw === 'string' ? (raw.trim() === '' ? 0 : Number(raw)) : (raw ?? 0)
  if (!Number.isFinite(value) || value === 0) return MCP_DEFAULT_PORT
  return Math.min(MCP_MAX_PORT, Math.max(MCP_MIN_PORT, value))
}

export function mcpEndpoint(port: number | string): string {
  return `http://localhost:${port}/mcp`
}

export type McpSnippetKey = 'cli_claude' | 'json_native' | 'json_bridge' | 'phpstorm' | 'vscode'

export interface McpSnippet {
  key: McpSnippetKey
  label: string
  text: string
}

export interface McpSnippetSection {
  title: string
  snippets: McpSnippet[]
}

const pretty = (value: unknown): string => JSON.stringify(value, null, 2)

export function mcpSnippets(endpoint: string): Record<McpSnippetKey, string> {
  const bridge = pretty({
    mcpServers: { corvane: { command: 'npx', args: ['mcp-remote', endpoint] } },
  })
  return {
    cli_claude: `claude mcp add corvane --transport http ${endpoint}`,
    json_native: pretty({ mcpServers: { corvane: { type: 'streamable-http', url: endpoint } } }),
    json_bridge: bridge,
    phpstorm: bridge,
    vscode: pretty({
      servers: { corvane: { type: 'stdio', command: 'npx', args: ['mcp-remote', endpoint] } },
    }),
  }
}

const LABELS: Record<McpSnippetKey, string> = {
  cli_claude: 'Claude Code (CLI):',
  json_native: 'Claude Code (.mcp.json — native HTTP):',
  json_bridge: 'Claude Code (.mcp.json — via mcp-remote bridge):',
  phpstorm: 'PhpStorm — Settings > Tools > AI Assistant > MCP Servers:',
  vscode: 'VS Code — .vscode/mcp.json:',
}

const SECTIONS: { title: string; keys: McpSnippetKey[] }[] = [
  {
    title: 'Setup: CLI tools (Claude Code, Amp, Codex)',
    keys: ['cli_claude', 'json_native', 'json_bridge'],
  },
  { title: 'Setup: IDEs & apps (PhpStorm, VS Code)', keys: ['phpstorm', 'vscode'] },
]

export function mcpSnippetSections(endpoint: string): McpSnippetSection[] {
  const texts = mcpSnippets(endpoint)
  return SECTIONS.map(({ title, keys }) => ({
    title,
    snippets: keys.map((key) => ({ key, label: LABELS[key], text: texts[key] })),
  }))
}
