import { describe, expect, it } from 'vitest'
import { parseSyncArgs } from './syncArgs'

describe('parseSyncArgs', () => {
  it.each<[string[], boolean, string | null]>([
    [['corvane'], false, null],
    [['corvane', '-s', '-p', '/work/app'], true, '/work/app'],
    [['corvane', '--sync', '--path', '/work/app'], true, '/work/app'],
    [['corvane', '--path', '/a', '-p', '/b', '-s'], true, '/a'],
    [['corvane', '-p', '/b', '--path', '/a'], false, '/a'],
    [['corvane', '-s', '--path'], true, null],
    [['corvane', '-s', '--path', '-p', '/b'], true, '-p'],
    [['corvane', '--path=/a', '--sync=1'], false, null],
    [['corvane', '-p'], false, null],
    [['corvane', '--SYNC', '-S'], false, null],
    [['corvane', '-p', '', '-s'], true, ''],
  ])('%j gives sync=%s path=%s', (args, sync, path) => {
    expect(parseSyncArgs(args)).toEqual({ sync, path })
  })
})
