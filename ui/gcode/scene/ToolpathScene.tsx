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
    if (!engine) return;
    writeColours(buffer, field);
    engine.setModel(buffer, data);
  }, [engine, buffer, data]);
  // The model effect writes the first colours; this one follows later colour changes.
  useEffect(() => {
    if (!engine) return;
    writeColours(buffer, field);
    engine.coloursChanged();
  }, [field]);

  const hiddenKey = [...(props.hiddenTools ?? [])].sort((a, b) => a - b).join(',');
  useEffect(() => {
    engine?.setVisibility(
      visibilityOf({ layerMin: props.layerMin, currentLayer: props.currentLayer, hiddenTools: hiddenKey ? hiddenKey.split(',').map(Number) : [], printedUpTo: props.printedUpTo, clipOrder: props.clipOrder }),
      props.showTravel ?? false,
    );
  }, [engine, props.layerMin, props.currentLayer, hiddenKey, props.printedUpTo, props.clipOrder, props.showTravel]);

  useEffect(() => {
    engine?.setLooks({ brightness, ambient: props.ambient ?? null, activeLayer: props.activeLayer ?? null });
  }, [engine, brightness, props.ambient, props.activeLayer]);

  const bedSize = props.bedSize ?? { x: buffer.plateFallback, y: buffer.plateFallback };
  const bedOrigin = props.bedOrigin ?? { x: 0, y: 0 };
  const volumeHeight = props.plateHeight ?? buffer.modelHeight;
  const bounds = buffer.bounds;
  const modelExtent = Math.max(bounds.maxX - bounds.minX, bounds.maxY - bounds.minY, bounds.maxZ - bounds.minZ, 0);
  useEffect(() => {
    engine?.setBed({ size: bedSize, origin: bedOrigin, volumeHeight, mesh: props.bedMesh ?? null });
    engine?.setLimits(navigationLimits(modelExtent, Math.max(bedSize.x, bedSize.y), buffer.modelHeight));
  }, [engine, bedSize.x, bedSize.y, bedOrigin.x, bedOrigin.y, volumeHeight, props.bedMesh, modelExtent, buffer.modelHeight]);

  useEffect(() => {
    engine?.setNozzle(props.nozzle ?? null, modelExtent);
  }, [engine, props.nozzle?.x, props.nozzle?.y, props.nozzle?.z, modelExtent]);

  useEffect(() => {
    if (!engine) return;
    engine.autoRotate = autoRotate;
    engine.alwaysRender = alwaysRender;
    engine.reducedMotion = reduced;
    engine.invalidate();
  }, [engine, autoRotate, alwaysRender, reduced]);

  useEffect(() => {
    engine?.setViewport(size.width, size.height, insets);
  }, [engine, size.width, size.height, insets.left, insets.right]);

  const live = props.printedHeight != null ? buffer.frame : null;
  const framing = frameTarget({ size: bedSize, origin: bedOrigin }, buffer.modelHeight, live);
  const direction = props.viewDir ?? DEFAULT_VIEW_DIR;
  const frameKey = JSON.stringify([framing, direction, props.viewKey ?? null]);
  useEffect(() => {
    engine?.frame({ target: framing.target, extents: framing.extents, direction, viewKey: props.viewKey });
  }, [engine, frameKey]);

  return (
    <div ref={box} className="absolute inset-0" data-testid="toolpath-scene">
      <canvas ref={canvas} className="block h-full w-full touch-none" />
    </div>
  );
}
