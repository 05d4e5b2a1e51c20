// Where the files chosen in this run lie. The page's file objects carry only a name; the
// window's chooser reports the full paths of a choice just before the field changes. A file
// takes the path of that latest choice which holds its name, and keeps it for as long as it
// lives, whatever is chosen after it: two files of the same name from different folders each
// keep their own. A file that came another way (dropped, or a choice never reported) has none.
const baseName = (path: string): string => path.split(/[\\/]/).pop() ?? path

export class ChosenFilePaths {
  private latest: string[] = []
  private readonly paths = new WeakMap<File, string>()

  // The paths of a choice, in the order the chooser gives them.
  note(paths: readonly string[]): void {
    this.latest = [...paths]
  }

  // A field now holds the file: it takes the first path of the latest choice with its name.
  claim(file: File): void {
    const at = this.latest.findIndex((path) => baseName(path) === file.name)
    if (at < 0) return
    this.paths.set(file, this.latest[at])
    this.latest.splice(at, 1)
  }

  // The file's full path, or its name where none was reported.
  pathOf(file: File): string {
    return this.paths.get(file) ?? file.name
  }
}
