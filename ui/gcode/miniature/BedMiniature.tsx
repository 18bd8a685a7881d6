// The bed miniature card: a canvas filling its box, drawn by the shared renderer.
import { useEffect, useRef, useState } from 'react';
import { attachCard, type Card, type CardInputs } from './renderer';

export default function BedMiniature({ data, progress, paused, active, fill, stand }: CardInputs) {
  const canvas = useRef<HTMLCanvasElement>(null);
  const [card, setCard] = useState<Card | null>(null);

  useEffect(() => {
    const { card: attached, detach } = attachCard(canvas.current!);
    setCard(attached);
    return detach;
  }, []);

  const ground = stand?.ground;
  const ceiling = stand?.ceiling;
  useEffect(() => {
    card?.update({ data, progress, paused, active, fill, stand: ground === undefined || ceiling === undefined ? undefined : { ground, ceiling } });
  }, [card, data, progress, paused, active, fill, ground, ceiling]);

  return <canvas ref={canvas} className="block h-full w-full" data-testid="bed-miniature-canvas" />;
}
