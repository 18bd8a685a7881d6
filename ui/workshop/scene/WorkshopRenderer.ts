// Draws the workshop: a glowing floor and one body per printer coloured by its
// state. Owns every three.js object; the loop gives it the camera each frame.
import * as THREE from 'three';
import { SHAPE_HEIGHT, SHAPE_SIZE, type Vec3 } from '../layout';
import type { Look } from '../storage';
import { STATE_LOOK, type PrinterView } from '../viewModel';

interface PrinterNode {
  view: PrinterView;
  group: THREE.Group;
  pick: THREE.Mesh;
  body: THREE.Mesh;
  edges: THREE.LineSegments;
  part: THREE.Mesh;
}

/** A colour from a CSS colour text, its alpha as opacity. */
function tint(css: string): { color: THREE.Color; opacity: number } {
  const rgba = /rgba\((\d+),\s*(\d+),\s*(\d+),\s*([\d.]+)\)/.exec(css);
  if (rgba) return { color: new THREE.Color(`rgb(${rgba[1]},${rgba[2]},${rgba[3]})`), opacity: Number(rgba[4]) };
  return { color: new THREE.Color(css), opacity: 1 };
}

export class WorkshopRenderer {
  private readonly renderer: THREE.WebGLRenderer;
  private readonly scene = new THREE.Scene();
  private readonly camera = new THREE.PerspectiveCamera(30, 1, 0.1, 400);
  private readonly nodes = new Map<string, PrinterNode>();
  private readonly raycaster = new THREE.Raycaster();
  private look: Look = 'contour';
  private width = 1;
  private height = 1;
  quality = 0;
  still = false;
  bump = { x: 0, z: 0, amplitude: 0 };
  ripples: { x: number; z: number; strength: number }[] = [];

  constructor(canvas: HTMLCanvasElement) {
    this.renderer = new THREE.WebGLRenderer({ canvas, antialias: true, alpha: false, powerPreference: 'low-power' });
    this.renderer.setPixelRatio(Math.min(2, window.devicePixelRatio || 1));
    this.renderer.setClearColor(0x090b14, 1);
    this.scene.fog = new THREE.Fog(0x090b14, 30, 90);
    this.buildFloor();
    this.scene.add(new THREE.AmbientLight(0xffffff, 0.55));
    const key = new THREE.DirectionalLight(0xffffff, 1.1);
    key.position.set(6, 12, 10);
    this.scene.add(key);
  }

  private buildFloor() {
    const grid = new THREE.GridHelper(80, 80, 0x3a3d8a, 0x1c1f42);
    (grid.material as THREE.Material).transparent = true;
    (grid.material as THREE.Material).opacity = 0.55;
    this.scene.add(grid);
    const glow = new THREE.Mesh(
      new THREE.CircleGeometry(18, 64),
      new THREE.MeshBasicMaterial({ color: 0x24275e, transparent: true, opacity: 0.35, depthWrite: false }),
    );
    glow.rotation.x = -Math.PI / 2;
    glow.position.y = -0.01;
    this.scene.add(glow);
  }

  /** The canvas size in CSS px. */
  setSize(width: number, height: number) {
    this.width = width;
    this.height = height;
    this.renderer.setSize(width, height, false);
    this.camera.aspect = width / height;
    this.camera.updateProjectionMatrix();
  }

  aspect(): number {
    return this.camera.aspect;
  }

  /** Places the camera, rolled about its view axis; `shift` moves the projection centre right by that many px. */
  setCamera(position: Vec3, target: Vec3, roll: number, shift: number) {
    if (Math.abs(shift) < 0.01) this.camera.clearViewOffset();
    else this.camera.setViewOffset(this.width, this.height, shift, 0, this.width, this.height);
    this.camera.position.set(position.x, position.y, position.z);
    this.camera.lookAt(target.x, target.y, target.z);
    this.camera.rotateZ(roll);
  }

  /** The floor point under a canvas point (CSS px), or null when the ray misses the floor. */
  floorPoint(x: number, y: number): { x: number; z: number } | null {
    const ndc = new THREE.Vector2((x / this.width) * 2 - 1, -(y / this.height) * 2 + 1);
    this.raycaster.setFromCamera(ndc, this.camera);
    const hit = this.raycaster.ray.intersectPlane(new THREE.Plane(new THREE.Vector3(0, 1, 0), 0), new THREE.Vector3());
    return hit ? { x: hit.x, z: hit.z } : null;
  }

  /** Distance from the camera to a scene point. */
  distanceTo(x: number, z: number): number {
    return this.camera.position.distanceTo(new THREE.Vector3(x, 0, z));
  }

  /** Height of the floor's noise at a point; this floor is flat. */
  probeHeight(_x: number, _z: number): number {
    return 0;
  }

  /** Drawing quality 0..3; this floor draws the same at every level. */
  setQuality(level: number) {
    this.quality = level;
  }

  /** A still scene shows every eased value at its goal; this drawing eases nothing. */
  setStill(still: boolean) {
    this.still = still;
  }

  /** The pointer bump on the floor and the ripples; this floor has no waves to show them. */
  setPointer(x: number, z: number, amplitude: number) {
    this.bump = { x, z, amplitude };
  }

  addRipple(x: number, z: number, strength: number) {
    this.ripples = [...this.ripples.slice(-5), { x, z, strength }];
  }

  setLook(look: Look) {
    this.look = look;
    for (const node of this.nodes.values()) this.paint(node);
  }

  setPrinters(views: readonly PrinterView[]) {
    const seen = new Set<string>();
    for (const view of views) {
      seen.add(view.id);
      const node = this.nodes.get(view.id);
      if (node && node.view.shape === view.shape) {
        node.view = view;
        this.place(node);
      } else {
        if (node) this.remove(node);
        this.add(view);
      }
    }
    for (const [id, node] of this.nodes) if (!seen.has(id)) this.remove(node);
  }

  private add(view: PrinterView) {
    const { width, depth } = SHAPE_SIZE[view.shape];
    const height = SHAPE_HEIGHT[view.shape];
    const group = new THREE.Group();
    const box = new THREE.BoxGeometry(width, height, depth);
    const body = new THREE.Mesh(box, new THREE.MeshStandardMaterial({ transparent: true, roughness: 0.6, metalness: 0.1 }));
    body.position.y = height / 2;
    const edges = new THREE.LineSegments(new THREE.EdgesGeometry(box), new THREE.LineBasicMaterial({ transparent: true }));
    edges.position.y = height / 2;
    const bedHeight = view.shape === 'rk730' ? 1.38 : 0.3;
    const part = new THREE.Mesh(new THREE.CylinderGeometry(0.22, 0.22, 1, 24), new THREE.MeshStandardMaterial({ color: 0xa8b0ff, emissive: 0x30336a }));
    part.position.y = bedHeight;
    const pick = new THREE.Mesh(new THREE.BoxGeometry(width + 0.5, height + 0.35, depth + 0.5), new THREE.MeshBasicMaterial({ visible: false }));
    pick.position.y = (height + 0.35) / 2;
    group.add(body, edges, part, pick);
    this.scene.add(group);
    const node: PrinterNode = { view, group, pick, body, edges, part };
    pick.userData.id = view.id;
    this.nodes.set(view.id, node);
    this.place(node);
  }

  private place(node: PrinterNode) {
    node.group.position.set(node.view.x, 0, node.view.z);
    node.group.rotation.y = node.view.yaw;
    const printing = node.view.state === 'printing' || node.view.state === 'paused';
    const growth = Math.max(0.02, node.view.progress) * 0.5;
    node.part.visible = printing;
    node.part.scale.y = growth;
    node.part.position.y = (node.view.shape === 'rk730' ? 1.38 : 0.3) + growth / 2;
    this.paint(node);
  }

  private paint(node: PrinterNode) {
    const { color, opacity } = tint(STATE_LOOK[node.view.state].color);
    const body = node.body.material as THREE.MeshStandardMaterial;
    body.color.copy(color);
    body.emissive.copy(color).multiplyScalar(0.18);
    body.opacity = this.look === 'model' ? 0.92 * opacity : 0.12 * opacity;
    const line = node.edges.material as THREE.LineBasicMaterial;
    line.color.copy(color);
    line.opacity = Math.min(1, opacity + 0.3);
  }

  private remove(node: PrinterNode) {
    this.scene.remove(node.group);
    node.group.traverse((object) => {
      const mesh = object as THREE.Mesh;
      mesh.geometry?.dispose();
      const material = mesh.material as THREE.Material | undefined;
      material?.dispose();
    });
    this.nodes.delete(node.view.id);
  }

  /** Draws a frame; the field time moves the floor, which is flat here. */
  render(_fieldTime: number, _dt: number) {
    this.renderer.render(this.scene, this.camera);
  }

  /** Screen position of a scene point in canvas px. */
  project(x: number, y: number, z: number): { x: number; y: number; behind: boolean } {
    const point = new THREE.Vector3(x, y, z).project(this.camera);
    return {
      x: ((point.x + 1) / 2) * this.width,
      y: ((1 - point.y) / 2) * this.height,
      behind: point.z > 1,
    };
  }

  /** The printer under a canvas point (CSS px), if any. */
  pick(x: number, y: number): string | null {
    const ndc = new THREE.Vector2((x / this.width) * 2 - 1, -(y / this.height) * 2 + 1);
    this.raycaster.setFromCamera(ndc, this.camera);
    const hits = this.raycaster.intersectObjects([...this.nodes.values()].map((n) => n.pick), false);
    return (hits[0]?.object.userData.id as string | undefined) ?? null;
  }

  dispose() {
    for (const node of [...this.nodes.values()]) this.remove(node);
    this.renderer.dispose();
  }
}
