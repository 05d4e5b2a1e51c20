// The command-line parser's result for this run.
import { call } from './bridge'

export interface CliArgMatch<T> {
  occurrences: number
  value: T
}

export interface CliMatches {
  sync: CliArgMatch<boolean>
  path: CliArgMatch<string | null>
}

// Fails with the parser's message when the command line holds something undefined.
export function getMatches(): Promise<CliMatches> {
  return call<CliMatches>('cli.cli_matches')
}
