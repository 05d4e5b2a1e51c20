// The JSON viewer's look on the dark theme, its search panel included. The panel offers the
// field, next, previous, the regular-expression option and close; select-all, match-case and
// whole-word are hidden.
import { EditorView } from '@codemirror/view'

const SURFACE_700 = '#3f3f46'
const SURFACE_800 = '#27272a'
const SURFACE_850 = '#1f1f23'
const PRIMARY_400 = '#ff6764'
const PRIMARY_500 = '#ff322e'
const GREY = '#a1a1aa'
const LIGHT = '#e4e4e7'

export const viewerTheme = EditorView.theme(
  {
    '&': { height: '100%', fontSize: '13px', backgroundColor: SURFACE_850 },
    '.cm-scroller': { overflow: 'auto' },
    '.cm-content, .cm-gutters': { backgroundColor: SURFACE_850 },
    '.cm-gutters': { border: 'none' },
    '.cm-activeLine': { backgroundColor: SURFACE_800 },
    '.cm-activeLineGutter': { backgroundColor: 'transparent' },
    '.cm-panels': { backgroundColor: SURFACE_800, border: 'none' },
    '.cm-panels.cm-panels-top': { borderBottom: `1px solid ${SURFACE_700}` },
    '.cm-search': {
      display: 'flex',
      alignItems: 'center',
      gap: '6px',
      padding: '5px 10px',
      flexWrap: 'nowrap',
    },
    '.cm-search br': { display: 'none' },
    '.cm-search .cm-textfield': {
      backgroundColor: SURFACE_850,
      border: `1px solid ${SURFACE_700}`,
      borderRadius: '8px',
      color: LIGHT,
      fontSize: '12px',
      width: '300px',
      margin: '0',
    },
    '.cm-search .cm-textfield:focus': {
      borderColor: PRIMARY_500,
      outline: `1px solid ${PRIMARY_500}`,
    },
    '.cm-search .cm-button, .cm-search label': {
      backgroundColor: 'transparent',
      backgroundImage: 'none',
      border: 'none',
      color: GREY,
      fontSize: '11px',
      margin: '0',
    },
    '.cm-search .cm-button:hover, .cm-search label:hover, .cm-search [name=close]:hover': {
      color: LIGHT,
    },
    '.cm-search [name=close]': {
      position: 'static',
      fontSize: '16px',
      color: GREY,
      marginLeft: 'auto',
    },
    '.cm-search [name=select], .cm-search label:has([name=case]), .cm-search label:has([name=word])':
      { display: 'none' },
    '.cm-search label:has([name=re]:checked)': { color: PRIMARY_400 },
  },
  { dark: true },
)
