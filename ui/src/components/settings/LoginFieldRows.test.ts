// The one editor of a login's rows, as its two owners use it: a list held by a settings form,
// and an environment's authentication that may have no list at all.
import { describe, expect, it } from 'vitest'
import { mount } from '@vue/test-utils'
import { defineComponent, h, reactive } from 'vue'
import type { LoginField } from '../../services/constants'
import LoginFieldRows from './LoginFieldRows.vue'

const row = (key: string, value = '', is_secret = false): LoginField => ({ key, value, is_secret })

function owner(fields: LoginField[] | undefined) {
  const auth = reactive<{ fields?: LoginField[] }>(fields === undefined ? {} : { fields })
  const events: string[] = []
  const note = (name: string) => () => events.push(name)
  const Host = defineComponent(
    () => () =>
      h(LoginFieldRows, {
        modelValue: auth.fields,
        'onUpdate:modelValue': (next: LoginField[] | undefined) => (auth.fields = next),
        onTyped: note('typed'),
        onLeft: note('left'),
        onAdded: note('added'),
        onChanged: note('changed'),
      }),
  )
  return { auth, events, wrapper: mount(Host) }
}

type Step = (wrapper: ReturnType<typeof owner>['wrapper']) => Promise<void>
const click =
  (selector: string, at = 0): Step =>
  (wrapper) =>
    wrapper.findAll(selector)[at].trigger('click')
const type =
  (selector: string, text: string, at = 0): Step =>
  (wrapper) =>
    wrapper.findAll(selector)[at].setValue(text)
const leave =
  (selector: string, at = 0): Step =>
  (wrapper) =>
    wrapper.findAll(selector)[at].trigger('blur')

describe('LoginFieldRows', () => {
  // Each case: the list the owner holds (undefined: none), the steps, the list it holds after,
  // the events it heard, in order.
  it.each<[string, LoginField[] | undefined, Step[], LoginField[] | undefined, string[]]>([
    [
      'a new row',
      [row('email')],
      [click('[data-add-login-field]')],
      [row('email'), row('')],
      ['added'],
    ],
    [
      'typing a key, then leaving it',
      [row('email')],
      [type('[data-login-key]', 'user'), leave('[data-login-key]')],
      [row('user')],
      ['typed', 'left'],
    ],
    [
      'typing a value',
      [row('password', '', true)],
      [type('[data-login-value]', 'pw')],
      [row('password', 'pw', true)],
      ['typed'],
    ],
    [
      'a removed row',
      [row('a'), row('b')],
      [click('[data-remove-login-field]', 0)],
      [row('b')],
      ['changed'],
    ],
    [
      'a value unmasked',
      [row('password', 'pw', true)],
      [click('[data-login-secret]')],
      [row('password', 'pw', false)],
      ['changed'],
    ],
    [
      'no list: a new row makes one',
      undefined,
      [click('[data-add-login-field]')],
      [row('')],
      ['added'],
    ],
    [
      'no list: the defaults',
      undefined,
      [click('[data-default-login-fields]')],
      [row('email'), row('password', '', true)],
      ['changed'],
    ],
    [
      'the last row removed, then the defaults',
      [row('a')],
      [click('[data-remove-login-field]'), click('[data-default-login-fields]')],
      [row('email'), row('password', '', true)],
      ['changed', 'changed'],
    ],
    [
      'no sixth row',
      [row('1'), row('2'), row('3'), row('4')],
      [
        click('[data-add-login-field]'),
        (wrapper) =>
          Promise.resolve(expect(wrapper.find('[data-add-login-field]').exists()).toBe(false)),
      ],
      [row('1'), row('2'), row('3'), row('4'), row('')],
      ['added'],
    ],
  ])('%s', async (_label, fields, steps, expected, events) => {
    const context = owner(fields)
    for (const step of steps) await step(context.wrapper)
    expect(context.auth.fields).toEqual(expected)
    expect(context.events).toEqual(events)
    expect(context.wrapper.findAll('[data-login-row]')).toHaveLength(expected?.length ?? 0)
  })
})
