import { describe, expect, it } from 'vitest'
import { clampMcpPort, mcpEndpoint, mcpSnippetSections, mcpSnippets } from './mcpSettings'

describe('MCP port clamp', () => {
  it.each<[number | string | null | undefined, number]>([
    [80, 10000],
    ['80', 10000],
    [70000, 65535],
    ['', 39821],
    ['   ', 39821],
    [0, 39821],
    ['0', 39821],
    [null, 39821],
    [undefined, 39821],
    ['abc', 39821],
    [-5, 10000],
    [10000, 10000],
    [65535, 65535],
    [9999, 10000],
    [65536, 65535],
    [12345.5, 12345.5],
    [39821, 39821],
  ])('%j is stored as %j', (raw, expected) => {
    expect(clampMcpPort(raw)).toBe(expected)
  })
})

describe('MCP client snippets', () => {
  const endpoint = mcpEndpoint(39821)

  it('the endpoint names localhost, the port and /mcp', () => {
    expect(endpoint).toBe('http://localhost:39821/mcp')
  })

  it.each([
    ['cli_claude', 'claude mcp add corvane --transport http http://localhost:39821/mcp'],
    [
      'json_native',
      '{\n  "mcpServers": {\n    "corvane": {\n      "type": "streamable-http",\n      "url": "http://localhost:39821/mcp"\n    }\n  }\n}',
    ],
    [
      'json_bridge',
      '{\n  "mcpServers": {\n    "corvane": {\n      "command": "npx",\n      "args": [\n        "mcp-remote",\n        "http://localhost:39821/mcp"\n      ]\n    }\n  }\n}',
    ],
    [
      'phpstorm',
      '{\n  "mcpServers": {\n    "corvane": {\n      "command": "npx",\n      "args": [\n        "mcp-remote",\n        "http://localhost:39821/mcp"\n      ]\n    }\n  }\n}',
    ],
    [
      'vscode',
      '{\n  "servers": {\n    "corvane": {\n      "type": "stdio",\n      "command": "npx",\n      "args": [\n        "mcp-remote",\n        "http://localhost:39821/mcp"\n      ]\n    }\n  }\n}',
    ],
  ] as const)('%s for port 39821', (key, text) => {
    expect(mcpSnippets(endpoint)[key]).toBe(text)
  })

  it('the two sections hold their snippets under their labels, in order', () => {
    expect(
      mcpSnippetSections(endpoint).map((section) => [
        section.title,
        section.snippets.map((s) => `${s.key} ${s.label}`),
      ]),
    ).toEqual([
      [
        'Setup: CLI tools (Claude Code, Amp, Codex)',
        [
          'cli_claude Claude Code (CLI):',
          'json_native Claude Code (.mcp.json — native HTTP):',
          'json_bridge Claude Code (.mcp.json — via mcp-remote bridge):',
        ],
      ],
      [
        'Setup: IDEs & apps (PhpStorm, VS Code)',
        [
          'phpstorm PhpStorm — Settings > Tools > AI Assistant > MCP Servers:',
          'vscode VS Code — .vscode/mcp.json:',
        ],
      ],
    ])
  })

  it('an endpoint typed before clamping goes into every snippet unchanged', () => {
    const texts = Object.values(mcpSnippets(mcpEndpoint('80')))
    for (const text of texts) expect(text).toContain('http://localhost:80/mcp')
  })
})
