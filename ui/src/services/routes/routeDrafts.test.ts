import { describe, expect, it } from 'vitest'
import type { RouteRow } from '../../db'
import { bodyFieldsOf, parameterNamesOf, reconcileDraft, type RouteDraft } from './routeDrafts'

const route = (parameters: string[], fields: string[]): RouteRow => ({
  id: 1,
  project_id: 1,
  method: 'POST',
  uri: 'users/{user}',
  name: null,
  controller: null,
  middleware: '[]',
  parameters: JSON.stringify(parameters),
  body_fields: JSON.stringify(
    fields.map((name) => ({
      name,
      field_type: 'string',
      required: false,
      rules_raw: '',
      source: 'validated',
    })),
  ),
  updated_at: '',
})

const draft = (over: Partial<RouteDraft> = {}): RouteDraft => ({
  parameters: { user: '7' },
  bodyValues: { name: 'Ann', age: '3' },
  setFields: {},
  fileValues: {},
  queryParams: [{ key: 'q', value: 'x', enabled: true }],
  queryFieldEnabled: { age: false },
  sendBodyAsObject: true,
  headers: [{ key: 'X-A', value: '1', enabled: true }],
  ...over,
})

describe('a draft against a rescanned record', () => {
  it('keeps what remains, drops what is gone and starts new names empty', () => {
    const avatar = new File(['x'], 'a.png')
    const kept = reconcileDraft(
      draft({
        fileValues: { avatar, old: avatar },
        bodyValues: { name: 'Ann', age: '3', avatar: 'a.png' },
        setFields: { name: true, age: true, old: true },
      }),
      route(['user', 'post'], ['name', 'email', 'avatar']),
    )
    expect(kept.parameters).toEqual({ user: '7', post: '' })
    expect(kept.bodyValues).toEqual({ name: 'Ann', email: '', avatar: 'a.png' })
    expect(kept.fileValues).toEqual({ avatar })
    // What the user set is remembered for the fields that remain.
    expect(kept.setFields).toEqual({ name: true })
    expect(kept.queryFieldEnabled).toEqual({})
    expect(kept.queryParams).toEqual([{ key: 'q', value: 'x', enabled: true }])
    expect(kept.headers).toEqual([{ key: 'X-A', value: '1', enabled: true }])
    expect(kept.sendBodyAsObject).toBe(true)
  })

  it('follows the order of the new record', () => {
    const kept = reconcileDraft(draft(), route([], ['age', 'name']))
    expect(Object.keys(kept.bodyValues)).toEqual(['age', 'name'])
    expect(kept.parameters).toEqual({})
  })

  it.each([
    ['', []],
    ['not json', []],
    ['{"a":1}', []],
  ])('reads %j leniently as no list', (text, expected) => {
    const row = { ...route([], []), parameters: text, body_fields: text }
    expect(parameterNamesOf(row)).toEqual(expected)
    expect(bodyFieldsOf(row)).toEqual(expected)
  })
})
