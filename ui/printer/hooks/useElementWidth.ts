// The measured content size of an element, followed as it resizes.
import { useEffect, useRef, useState } from 'react';

export function useElementSize<T extends HTMLElement = HTMLDivElement>(initial = { width: 0, height: 0 }) {
  const ref = useRef<T>(null);
  const [size, setSize] = useState(initial);
  useEffect(() => {
    const node = ref.current;
    if (!node) return;
    const observer = new ResizeObserver(([entry]) => entry && setSize({ width: entry.contentRect.width, height: entry.contentRect.height }));
    observer.observe(node);
    return () => observer.disconnect();
  }, []);
  return { ref, size };
}

export function useElementWidth<T extends HTMLElement = HTMLDivElement>(initial = 0) {
  const { ref, size } = useElementSize<T>({ width: initial, height: 0 });
  return { ref, width: size.width };
}
