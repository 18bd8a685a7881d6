// ESLint for the interface (ui/) and the window tests (e2e/). Each runs it from
// its own folder (`npm run lint`); the paths here are relative to the repository.
import js from '@eslint/js';
import reactHooks from 'eslint-plugin-react-hooks';
import globals from 'globals';
import tseslint from 'typescript-eslint';

export default tseslint.config(
  { basePath: '..', ignores: ['**/node_modules/**', '**/dist/**', 'e2e/artifacts/**'] },
  {
    basePath: '..',
    files: ['ui/**/*.{ts,tsx}', 'e2e/**/*.ts'],
    extends: [js.configs.recommended, ...tseslint.configs.recommended],
    languageOptions: { ecmaVersion: 2022, sourceType: 'module' },
    rules: {
      // The compiler's rule: a leading underscore marks a name kept unused on purpose.
      '@typescript-eslint/no-unused-vars': [
        'error',
        { argsIgnorePattern: '^_', varsIgnorePattern: '^_', caughtErrorsIgnorePattern: '^_', destructuredArrayIgnorePattern: '^_', ignoreRestSiblings: true },
      ],
      // File names, report fields and printer texts are cleaned of control characters on purpose.
      'no-control-regex': 'off',
      // A listener may fire while it is being registered, before the one assignment of what stops it.
      'prefer-const': ['error', { ignoreReadBeforeAssign: true }],
    },
  },
  {
    basePath: '..',
    files: ['ui/**/*.{ts,tsx}'],
    languageOptions: { globals: globals.browser },
    plugins: { 'react-hooks': reactHooks },
    rules: { 'react-hooks/rules-of-hooks': 'error', 'react-hooks/exhaustive-deps': 'error' },
  },
  { basePath: '..', files: ['e2e/**/*.ts'], languageOptions: { globals: globals.node } },
);
