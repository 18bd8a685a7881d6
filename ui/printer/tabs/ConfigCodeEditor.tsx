// CodeMirror editor of one config file with Klipper highlighting and Ctrl/Cmd+S.
import { defaultKeymap, history, historyKeymap } from '@codemirror/commands';
import { bracketMatching, HighlightStyle, syntaxHighlighting } from '@codemirror/language';
import { highlightSelectionMatches, search, searchKeymap } from '@codemirror/search';
import { EditorState } from '@codemirror/state';
import { EditorView, keymap, lineNumbers } from '@codemirror/view';
import { tags } from '@lezer/highlight';
import { useEffect, useRef } from 'react';
import { klipperConfig } from './configFiles';

const highlight = HighlightStyle.define([
  { tag: tags.comment, color: 'var(--color-code-comment)', fontStyle: 'italic' },
  { tag: tags.heading, color: 'var(--color-accent-purple)', fontWeight: 'bold' },
  { tag: tags.keyword, color: 'var(--color-code-keyword)' },
  { tag: tags.propertyName, color: 'var(--color-accent)' },
  { tag: tags.operator, color: 'var(--color-code-operator)' },
  { tag: tags.number, color: 'var(--color-code-number)' },
  { tag: tags.bool, color: 'var(--color-code-bool)' },
  { tag: tags.atom, color: 'var(--color-success)' },
]);

const theme = EditorView.theme(
  {
    '&': { height: '100%', fontSize: '12px', backgroundColor: 'rgba(0,0,0,0.3)' },
    '.cm-scroller': { fontFamily: 'ui-monospace, monospace' },
    '.cm-gutters': { backgroundColor: 'transparent', color: 'var(--color-code-gutter)', border: 'none' },
    '.cm-activeLine': { backgroundColor: 'rgba(255,255,255,0.03)' },
  },
  { dark: true },
);

export function ConfigCodeEditor({ text, onChange, onSave, readOnly }: { text: string; onChange: (text: string) => void; onSave: () => void; readOnly: boolean }) {
  const host = useRef<HTMLDivElement>(null);
  const view = useRef<EditorView | null>(null);
  const latest = useRef({ onChange, onSave, text });
  latest.current = { onChange, onSave, text };

  // The editor is made once per file, from the text of that moment; text changes from outside replace the document below.
  useEffect(() => {
    const saveKey = { key: 'Mod-s', preventDefault: true, run: () => (latest.current.onSave(), true) };
    view.current = new EditorView({
      parent: host.current!,
      state: EditorState.create({
        doc: latest.current.text,
        extensions: [
          lineNumbers(),
          history(),
          search(),
          highlightSelectionMatches(),
          bracketMatching(),
          EditorView.lineWrapping,
          klipperConfig,
          syntaxHighlighting(highlight),
          theme,
          EditorState.readOnly.of(readOnly),
          keymap.of([saveKey, ...defaultKeymap, ...historyKeymap, ...searchKeymap]),
          EditorView.updateListener.of((update) => update.docChanged && latest.current.onChange(update.state.doc.toString())),
        ],
      }),
    });
    return () => view.current?.destroy();
  }, [readOnly]);

  useEffect(() => {
    const current = view.current;
    if (current && current.state.doc.toString() !== text) current.dispatch({ changes: { from: 0, to: current.state.doc.length, insert: text } });
  }, [text]);

  return <div ref={host} className="h-full min-h-0 overflow-hidden rounded-lg border border-white/10" data-testid="config-editor" />;
}
