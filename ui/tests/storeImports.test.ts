// No store imports anything that imports it back, directly or through other modules: a circle
// makes the order in which stores are set up depend on who asks first, and one store then sees
// another half made. Type-only imports are left out, as the compiler leaves them out.
import { readdirSync, readFileSync } from 'node:fs'
import { dirname, join, relative, resolve } from 'node:path'
import { fileURLToPath } from 'node:url'
import ts from 'typescript'
import { parse as parseSfc } from 'vue/compiler-sfc'
import { describe, expect, it } from 'vitest'

const SOURCE = resolve(dirname(fileURLToPath(import.meta.url)), '../src')
const STORES = join(SOURCE, 'stores')

// The script of a module: a single-file component's script blocks, or the file itself.
function scriptOf(path: string, text: string): string {
  if (!path.endsWith('.vue')) return text
  const { descriptor } = parseSfc(text, { filename: path })
  return [descriptor.script?.content ?? '', descriptor.scriptSetup?.content ?? ''].join('\n')
}

// What a module imports at run time, as written: every import, re-export and dynamic import
// except those that bring in types only (unless `types` asks for those too).
function runtimeImports(path: string, text: string, types = false): string[] {
  const source = ts.createSourceFile(
    path,
    scriptOf(path, text),
    ts.ScriptTarget.Latest,
    true,
    ts.ScriptKind.TS,
  )
  const found: string[] = []
  const visit = (node: ts.Node): void => {
    if (ts.isImportDeclaration(node) && ts.isStringLiteral(node.moduleSpecifier)) {
      const clause = node.importClause
      const named = clause?.namedBindings
      const typesOnly =
        clause !== undefined &&
        (clause.isTypeOnly ||
          (clause.name === undefined &&
            named !== undefined &&
            ts.isNamedImports(named) &&
            named.elements.length > 0 &&
            named.elements.every((element) => element.isTypeOnly)))
      if (types || !typesOnly) found.push(node.moduleSpecifier.text)
    } else if (
      ts.isExportDeclaration(node) &&
      node.moduleSpecifier &&
      ts.isStringLiteral(node.moduleSpecifier)
    ) {
      if (types || !node.isTypeOnly) found.push(node.moduleSpecifier.text)
    } else if (
      ts.isCallExpression(node) &&
      node.expression.kind === ts.SyntaxKind.ImportKeyword &&
      node.arguments.length === 1 &&
      ts.isStringLiteral(node.arguments[0])
    ) {
      found.push(node.arguments[0].text)
    }
    ts.forEachChild(node, visit)
  }
  visit(source)
  return found
}

type Modules = ReadonlyMap<string, string>

// A relative import to the module it names among `modules`; a package or an unknown file is
// outside the graph.
function target(modules: Modules, from: string, specifier: string): string | null {
  if (!specifier.startsWith('.')) return null
  const base = resolve(dirname(from), specifier)
  for (const candidate of [base, `${base}.ts`, join(base, 'index.ts')])
    if (modules.has(candidate)) return candidate
  return null
}

// The shortest chain of imports from `start` back to itself, or null.
function circleThrough(modules: Modules, start: string, types = false): string[] | null {
  const edges = (from: string) =>
    runtimeImports(from, modules.get(from)!, types)
      .map((specifier) => target(modules, from, specifier))
      .filter((to): to is string => to !== null)
  const cameFrom = new Map<string, string>()
  const queue = [start]
  while (queue.length > 0) {
    const from = queue.shift()!
    for (const to of edges(from)) {
      if (to === start) {
        const chain = [from]
        while (chain[0] !== start) chain.unshift(cameFrom.get(chain[0])!)
        return [...chain, start]
      }
      if (!cameFrom.has(to)) {
        cameFrom.set(to, from)
        queue.push(to)
      }
    }
  }
  return null
}

function sourceModules(folder: string, into = new Map<string, string>()): Map<string, string> {
  for (const entry of readdirSync(folder, { withFileTypes: true })) {
    const path = join(folder, entry.name)
    if (entry.isDirectory()) sourceModules(path, into)
    else if (/\.(ts|vue)$/.test(entry.name) && !entry.name.endsWith('.test.ts'))
      into.set(path, readFileSync(path, 'utf8'))
  }
  return into
}

describe('the circle finder', () => {
  // Each case: the modules (under /m), the module asked about, and the circle expected.
  it.each<[string, Record<string, string>, string, string[] | null]>([
    [
      'two modules importing each other',
      { 'a.ts': "import { b } from './b'", 'b.ts': "import { a } from './a'" },
      'a.ts',
      ['a.ts', 'b.ts', 'a.ts'],
    ],
    [
      'a circle through a third module',
      {
        'a.ts': "import './b'",
        'b.ts': "export { c } from './c'",
        'c.ts': "const a = () => import('./a')",
      },
      'a.ts',
      ['a.ts', 'b.ts', 'c.ts', 'a.ts'],
    ],
    [
      'a component on the way',
      {
        'a.ts': "import V from './v.vue'",
        'v.vue':
          '<script setup lang="ts">\nimport { a } from \'./a\'\n</script>\n<template><p /></template>',
      },
      'a.ts',
      ['a.ts', 'v.vue', 'a.ts'],
    ],
    [
      'a folder index',
      { 'a.ts': "import { b } from './b'", 'b/index.ts': "import { a } from '../a'" },
      'a.ts',
      ['a.ts', 'b/index.ts', 'a.ts'],
    ],
    [
      'imports of types only',
      {
        'a.ts': "import type { B } from './b'\nimport { type C } from './c'",
        'b.ts': "import { a } from './a'",
        'c.ts': "import { a } from './a'",
      },
      'a.ts',
      null,
    ],
    [
      'a type re-exported',
      { 'a.ts': "export type { B } from './b'", 'b.ts': "import { a } from './a'" },
      'a.ts',
      null,
    ],
    [
      'a mixed import',
      { 'a.ts': "import { type B, b } from './b'", 'b.ts': "import { a } from './a'" },
      'a.ts',
      ['a.ts', 'b.ts', 'a.ts'],
    ],
    [
      'a circle elsewhere',
      { 'a.ts': "import './b'", 'b.ts': "import './c'", 'c.ts': "import './b'" },
      'a.ts',
      null,
    ],
  ])('%s', (_label, files, start, expected) => {
    const modules = new Map(Object.entries(files).map(([name, text]) => [`/m/${name}`, text]))
    const circle = circleThrough(modules, `/m/${start}`)
    expect(circle?.map((path) => relative('/m', path)) ?? null).toEqual(expected)
  })
})

describe('store imports', () => {
  const modules = sourceModules(SOURCE)
  const stores = [...modules.keys()].filter((path) => dirname(path) === STORES)

  it('finds the stores', () => {
    expect(stores.length).toBeGreaterThan(0)
  })

  it.each(stores.map((path) => [relative(SOURCE, path), path]))(
    '%s imports nothing that imports it back',
    (_name, path) => {
      const circle = circleThrough(modules, path)
      expect(circle?.map((step) => relative(SOURCE, step)).join(' -> ') ?? null).toBeNull()
    },
  )
})

describe('layers', () => {
  const modules = sourceModules(SOURCE)
  const inFolder = (folder: string) =>
    [...modules.keys()].filter((path) => relative(SOURCE, path).startsWith(`${folder}/`))

  // The database sits just above the host: the page's start tells it where its log lines go.
  it.each(inFolder('db').map((path) => [relative(SOURCE, path), path]))(
    '%s imports only the host and the database',
    (_name, path) => {
      const above = runtimeImports(path, modules.get(path)!, true)
        .map((specifier) => target(modules, path, specifier))
        .filter((to): to is string => to !== null)
        .map((to) => relative(SOURCE, to))
        .filter((to) => !to.startsWith('host/') && !to.startsWith('db/'))
      expect(above).toEqual([])
    },
  )

  // Types count here: a circle of services is one module's job split in two.
  it.each(inFolder('services').map((path) => [relative(SOURCE, path), path]))(
    '%s is in no circle of imports, types included',
    (_name, path) => {
      const circle = circleThrough(modules, path, true)
      expect(circle?.map((step) => relative(SOURCE, step)).join(' -> ') ?? null).toBeNull()
    },
  )
})
