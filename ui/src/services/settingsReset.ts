// Whether the settings page is resetting the project to its defaults. From the moment the
// reset is confirmed until the page has closed, no tab may write what it still holds (a
// pending debounced save or its closing save), or the defaults would be overwritten.
let resetting = false

export function beginSettingsReset(): void {
  resetting = true
}

export function endSettingsReset(): void {
  resetting = false
}

export function isSettingsResetting(): boolean {
  return resetting
}
