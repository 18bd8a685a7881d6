// The 3D toolpath scene: a toolpath model drawn as beads on a printer bed.
// Geometry is built once per model; sliders only move uniforms.
import { useEffect, useMemo, useRef, useState } from 'react';
import type { BufferGeometry, Matrix4 } from 'three';
import { useKitReducedMotion } from '../../kit/motion';
import { useElementSize } from '../../kit/useElementSize';
import { logger } from '../../framework/logger';
import { buildColorField, type ColorField } from '../colour/modes';
import type { LayerPalette } from '../colour/ramp';
import type { ToolpathModel } from '../../services/gcode/toolpath/model';
import { SceneEngine } from './engine';
import { DEFAULT_VIEW_DIR, frameTarget, navigationLimits, type Vec3 } from './framing';
import { buildSegmentBuffer, visibilityOf, writeColours } from './segments';

export interface ToolpathSceneProps {
  data: ToolpathModel;
  currentLayer?: number | null;
  layerMin?: number | null;
  clipOrder?: number | null;
  showTravel?: boolean;
  hiddenTools?: Iterable<number>;
  viewDir?: Vec3;
  viewKey?: number | string;
  autoRotate?: boolean;
  insets?: { left: number; right: number };
  plateHeight?: number | null;
  brightness?: number;
  bedSize?: { x: number; y: number } | null;
  bedOrigin?: { x: number; y: number } | null;
  bedMesh?: { geometry: BufferGeometry; matrix: Matrix4 } | null;
  printedUpTo?: number | null;
  activeLayer?: number | null;
  printedHeight?: number | null;
  nozzle?: { x: number; y: number; z: number } | null;
  palette?: LayerPalette;
  colorField?: ColorField | null;
  ambient?: number | null;
  alwaysRender?: boolean;
}

const NO_INSETS = { left: 0, right: 0 };

export function ToolpathScene(props: ToolpathSceneProps) {
  const box = useRef<HTMLDivElement>(null);
  const canvas = useRef<HTMLCanvasElement>(null);
  const [engine, setEngine] = useState<SceneEngine | null>(null);
  const size = useElementSize(box);
  const reduced = useKitReducedMotion();
  const { data, palette = 'aurora', insets = NO_INSETS, brightness = 1, autoRotate = true, alwaysRender = false } = props;

  useEffect(() => {
    if (!canvas.current) return;
    let created: SceneEngine;
    try {
      created = new SceneEngine(canvas.current);
    } catch (error) {
      logger.warn('[scene] WebGL2 scene could not start', error);
      return;
    }
    setEngine(created);
    return () => created.dispose();
  }, []);

  const buffer = useMemo(() => buildSegmentBuffer(data), [data]);
  const field = useMemo(() => props.colorField ?? buildColorField(data, 'layer', palette), [props.colorField, data, palette]);

  useEffect(() => {
    engine?.setModel(buffer, data);
  }, [engine, buffer, data]);
  // Colours are written into the model's own buffer: after a new model, and on every colour change.
  useEffect(() => {
    if (!engine) return;
    writeColours(buffer, field);
    engine.coloursChanged();
  }, [engine, buffer, field]);

  const hiddenKey = [...(props.hiddenTools ?? [])].sort((a, b) => a - b).join(',');
  useEffect(() => {
    engine?.setVisibility(
      visibilityOf({
        layerMin: props.layerMin,
        currentLayer: props.currentLayer,
        hiddenTools: hiddenKey ? hiddenKey.split(',').map(Number) : [],
        printedUpTo: props.printedUpTo,
        clipOrder: props.clipOrder,
      }),
      props.showTravel ?? false,
    );
  }, [engine, props.layerMin, props.currentLayer, hiddenKey, props.printedUpTo, props.clipOrder, props.showTravel]);

  useEffect(() => {
    engine?.setLooks({ brightness, ambient: props.ambient ?? null, activeLayer: props.activeLayer ?? null });
  }, [engine, brightness, props.ambient, props.activeLayer]);

  // Callers may hand new objects on every render: the effects follow their numbers.
  const bedX = props.bedSize?.x ?? buffer.plateFallback;
  const bedY = props.bedSize?.y ?? buffer.plateFallback;
  const originX = props.bedOrigin?.x ?? 0;
  const originY = props.bedOrigin?.y ?? 0;
  const bed = useMemo(() => ({ size: { x: bedX, y: bedY }, origin: { x: originX, y: originY } }), [bedX, bedY, originX, originY]);
  const volumeHeight = props.plateHeight ?? buffer.modelHeight;
  const bounds = buffer.bounds;
  const modelExtent = Math.max(bounds.maxX - bounds.minX, bounds.maxY - bounds.minY, bounds.maxZ - bounds.minZ, 0);
  useEffect(() => {
    engine?.setBed({ ...bed, volumeHeight, mesh: props.bedMesh ?? null });
    engine?.setLimits(navigationLimits(modelExtent, Math.max(bed.size.x, bed.size.y), buffer.modelHeight));
  }, [engine, bed, volumeHeight, props.bedMesh, modelExtent, buffer.modelHeight]);

  const { x: nozzleX, y: nozzleY, z: nozzleZ } = props.nozzle ?? {};
  useEffect(() => {
    const nozzle = nozzleX === undefined || nozzleY === undefined || nozzleZ === undefined ? null : { x: nozzleX, y: nozzleY, z: nozzleZ };
    engine?.setNozzle(nozzle, modelExtent);
  }, [engine, nozzleX, nozzleY, nozzleZ, modelExtent]);

  useEffect(() => {
    if (!engine) return;
    engine.autoRotate = autoRotate;
    engine.alwaysRender = alwaysRender;
    engine.reducedMotion = reduced;
    engine.invalidate();
  }, [engine, autoRotate, alwaysRender, reduced]);

  const { left: insetLeft, right: insetRight } = insets;
  useEffect(() => {
    engine?.setViewport(size.width, size.height, { left: insetLeft, right: insetRight });
  }, [engine, size.width, size.height, insetLeft, insetRight]);

  const live = props.printedHeight != null;
  const framing = useMemo(() => frameTarget(bed, buffer.modelHeight, live ? buffer.frame : null), [bed, buffer, live]);
  const [dirX, dirY, dirZ] = props.viewDir ?? DEFAULT_VIEW_DIR;
  const viewKey = props.viewKey;
  useEffect(() => {
    engine?.frame({ target: framing.target, extents: framing.extents, direction: [dirX, dirY, dirZ], viewKey });
  }, [engine, framing, dirX, dirY, dirZ, viewKey]);

  return (
    <div ref={box} className="absolute inset-0" data-testid="toolpath-scene">
      <canvas ref={canvas} className="block h-full w-full touch-none" />
    </div>
  );
}
