// The camera list of the printer on the page, the chosen camera and its view.
import { useCallback, useEffect, useMemo, useState } from 'react';
import { useTranslation } from 'react-i18next';
import type { Webcam } from '../../services/printers/moonraker/klipperObjects';
import { useMoonraker } from '../../services/printers/moonraker/MoonrakerProvider';
import { activeCameraOf, BUILTIN_VIEW_KEY, CAMERA_CHOICE_KEY, cameraEntries, hostnameOf, readStored, writeStored, type CameraView } from './cameraList';
import { parseBuiltinView } from './stageRules';
import { companionCameraProxy } from './streamTransports';

function readRaw(key: string): string | null {
  try {
    return localStorage.getItem(key);
  } catch {
    return null;
  }
}

export function useMoonrakerWebcams() {
  const { client } = useMoonraker();
  const [cams, setCams] = useState<Webcam[]>([]);
  const [loading, setLoading] = useState(true);
  const refresh = useCallback(async () => {
    const result = await client.getWebcams();
    setCams(result.success ? result.data : []);
    setLoading(false);
  }, [client]);
  useEffect(() => {
    setLoading(true);
    void refresh();
  }, [refresh]);
  // Reloads the list after a change that succeeded.
  const afterChange = useCallback(
    async (change: Promise<{ success: true } | { success: false; error: string }>): Promise<{ success: boolean; error: string | null }> => {
      const result = await change;
      if (result.success) await refresh();
      return { success: result.success, error: result.success ? null : result.error };
    },
    [refresh],
  );
  const save = useCallback((webcam: Webcam) => afterChange(client.saveWebcam(webcam)), [client, afterChange]);
  const remove = useCallback((name: string) => afterChange(client.deleteWebcam(name)), [client, afterChange]);
  return { cams, loading, refresh, save, remove };
}

export function useCameraViewer() {
  const { t } = useTranslation();
  const { client } = useMoonraker();
  const { cams, loading, save, remove } = useMoonrakerWebcams();
  const cameras = useMemo(() => cameraEntries(cams, loading, t('webcam.builtInCamera')), [cams, loading, t]);
  const [chosen, setChosen] = useState<string | null>(() => readStored<string | null>(CAMERA_CHOICE_KEY, 'default'));
  const activeCamera = activeCameraOf(cameras, chosen);
  const [builtinView, setBuiltinView] = useState<CameraView>(() => parseBuiltinView(readRaw(BUILTIN_VIEW_KEY)));

  const selectCamera = useCallback((id: string) => {
    setChosen(id);
    writeStored(CAMERA_CHOICE_KEY, id);
  }, []);

  // A Moonraker camera's view shows at once and is saved into its record; a refused save goes back to the record.
  const [pending, setPending] = useState<{ id: string; view: CameraView } | null>(null);
  const saved: CameraView | null =
    activeCamera?.kind === 'moonraker'
      ? { flipHorizontal: activeCamera.config.flipHorizontal, flipVertical: activeCamera.config.flipVertical, rotation: activeCamera.config.rotation, fit: 'contain' }
      : null;
  const view: CameraView = saved ? (pending && pending.id === activeCamera?.id ? pending.view : saved) : builtinView;

  const changeView = useCallback(
    async (next: CameraView) => {
      if (activeCamera?.kind !== 'moonraker') {
        setBuiltinView(next);
        writeStored(BUILTIN_VIEW_KEY, next);
        return true;
      }
      const shown = { ...next, fit: 'contain' as const };
      setPending({ id: activeCamera.id, view: shown });
      const result = await save({ ...activeCamera.config, flipHorizontal: shown.flipHorizontal, flipVertical: shown.flipVertical, rotation: shown.rotation });
      if (!result.success) setPending((old) => (old?.view === shown ? null : old));
      return result.success;
    },
    [activeCamera, save],
  );

  const cameraProxy = useMemo(
    () =>
      companionCameraProxy(
        client.url,
        (path) => client.authorizedUrl(path),
        async (path) => {
          try {
            return (await client.fetch(path)).status;
          } catch {
            return null;
          }
        },
      ),
    [client],
  );

  const loadFrame = useCallback(async (url: string): Promise<Blob | null> => {
    try {
      const response = await fetch(url);
      return response.ok ? await response.blob() : null;
    } catch {
      return null;
    }
  }, []);

  return {
    cameras,
    cams,
    activeCamera,
    activeCamId: activeCamera?.id ?? null,
    selectCamera,
    view,
    changeView,
    hostname: hostnameOf(client.url),
    cameraProxy,
    loadFrame,
    loading,
    save,
    remove,
  };
}
