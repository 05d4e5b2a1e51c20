// The interface's lint: the recommended JavaScript, Vue and TypeScript rules. The test layer
// runs it with no warning allowed, so every rule below either holds on the code or is turned
// off here with its reason.
import js from '@eslint/js'
import pluginVue from 'eslint-plugin-vue'
import { defineConfigWithVueTs, vueTsConfigs } from '@vue/eslint-config-typescript'

export default defineConfigWithVueTs(
  { ignores: ['dist/**'] },
  js.configs.recommended,
  pluginVue.configs['flat/recommended'],
  vueTsConfigs.recommended,
  {
    rules: {
      // The templates keep short elements and their attributes on one line where they fit;
      // breaking every element onto one line per attribute would double the templates
      // without catching a fault.
      'vue/max-attributes-per-line': 'off',
      'vue/singleline-html-element-content-newline': 'off',
      // Prettier lays out the templates (`npm run format`); these two would ask for another
      // indentation of wrapped text and another place for a wrapped element's closing bracket.
      'vue/html-indent': 'off',
      'vue/html-closing-bracket-newline': 'off',
      // Void elements are written closed (`<input />`) throughout, as components are.
      'vue/html-self-closing': [
        'warn',
        { html: { void: 'always', normal: 'always', component: 'always' } },
      ],
      // These three are the program's own frame pieces; no HTML element of these names can
      // come, which is what the rule guards against.
      'vue/multi-word-component-names': ['error', { ignores: ['Layout', 'Sidebar', 'Tooltip'] }],
      // Leaving keys out of a copy by destructuring them next to a rest element is how the
      // code drops members; the names left out are not unused variables.
      '@typescript-eslint/no-unused-vars': ['error', { ignoreRestSiblings: true }],
    },
  },
  {
    // The text view shows search marks only as markup that `markMatches` has escaped and
    // sanitised down to `<mark class>`; that markup is what v-html receives.
    files: ['src/components/response/ResponseTextView.vue'],
    rules: { 'vue/no-v-html': 'off' },
  },
  {
    // A promise nobody awaits loses its failure, and one handed where a plain callback is
    // expected (an event handler, a `forEach`) runs unawaited the same way. Both rules need the
    // types, read through the project's tsconfig.
    files: ['**/*.ts', '**/*.vue'],
    languageOptions: {
      parserOptions: {
        projectService: true,
        tsconfigRootDir: import.meta.dirname,
        extraFileExtensions: ['.vue'],
      },
    },
    rules: {
      '@typescript-eslint/no-floating-promises': 'error',
      '@typescript-eslint/no-misused-promises': 'error',
    },
  },
)
