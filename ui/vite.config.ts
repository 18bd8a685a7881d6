import { availableParallelism } from 'node:os';
import { defineConfig } from 'vitest/config';
import react from '@vitejs/plugin-react';
import tailwindcss from '@tailwindcss/vite';

export default defineConfig({
  plugins: [react(), tailwindcss()],
  base: './',
  server: { port: 5180, strictPort: true },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    // The large libraries in chunks of their own, each under the 500 kB
    // warning: React and the animations load with the page, three.js's core
    // only with the views that draw in 3D.
    rolldownOptions: {
      output: {
        codeSplitting: {
          groups: [
            { name: 'react', test: /node_modules[\\/](react|react-dom|scheduler|react-router|react-router-dom|@remix-run[\\/]router)[\\/]/ },
            { name: 'motion', test: /node_modules[\\/](framer-motion|motion-dom|motion-utils)[\\/]/ },
            { name: 'three-core', test: /node_modules[\\/]three[\\/]build[\\/]three\.core\.js$/ },
          ],
        },
      },
    },
  },
  test: {
    // Components run in jsdom; plain modules in Node, which starts in a
    // fraction of the time (a module that needs the DOM says so in its
    // first line: `// @vitest-environment jsdom`).
    projects: [
      { extends: true, test: { name: 'components', include: ['**/*.test.tsx'], environment: 'jsdom' } },
      { extends: true, test: { name: 'modules', include: ['**/*.test.ts'], environment: 'node' } },
    ],
    setupFiles: ['./vitest.setup.ts'],
    // The palette reads the theme's colours from their stylesheet as text.
    css: { include: [/styles\/colours\.css/] },
    // A worker per core: the default keeps one core back, which on two cores
    // halves the run (331 s against 468 s there).
    maxWorkers: availableParallelism(),
    exclude: ['node_modules/**', 'dist/**'],
    // Only a hang guard: a loaded two-core machine runs the heavier cases
    // (hashing megabytes, whole pages) many times past the 5 s default.
    testTimeout: 120_000,
    hookTimeout: 120_000,
  },
});
