// The fleet tab's writes: hub writes and printer commands, with one busy
// count, one notice and a re-read after each.
import { useCallback, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import type { PrinterRecord } from '../services/printers';
import { logger } from '../framework/logger';
import { fleetDisplayName, printerKey, nameByDeviceId } from '../services/printers/fleetModel';
import { hubDeviceIdOf, printerTarget } from '../services/printers/endpoint';
import { httpStatusOf } from '../services/hub/errors';
import { printAction, printActionSent, type PrintAction, type PrinterTokens } from '../services/printers/printerCommands';
import { clampPriority } from './priorityDraft';
import * as api from '../services/production/productionApi';
import { failure, messageOf, warning, writeErrorNotice, type Notice } from '../services/production/writeErrors';

export const FLEET_ACTION_TIMEOUT = 8_000;

export interface FleetActions {
  busy: boolean;
  notice: Notice;
  clearNotice: () => void;
  setMembership: (queueId: string, deviceId: number, on: boolean) => Promise<void>;
  setQueuePriority: (queueId: string, value: number) => Promise<void>;
  setOrderPriority: (orderId: string, value: number) => Promise<void>;
  retryTask: (taskId: string) => Promise<void>;
  cancelOrder: (orderId: string, stopPrinting: boolean) => Promise<void>;
  control: (key: string, action: PrintAction) => Promise<void>;
  setParticipation: (deviceId: number, on: boolean) => Promise<void>;
  forbidden: ReadonlySet<number>;
}

export function useFleetActions(options: { token: string; printers: PrinterRecord[]; onChanged: () => void; onRefusal?: (key: number, notice: Notice) => void }): FleetActions {
  const { t } = useTranslation();
  const [busyCount, setBusyCount] = useState(0);
  const [notice, setNotice] = useState<Notice>(null);
  const [forbidden, setForbidden] = useState<ReadonlySet<number>>(new Set());
  const latest = useRef(options);
  latest.current = options;
  const tokens: PrinterTokens = { getAuthToken: () => latest.current.token, getPairedToken: () => null };

  const write = useCallback(
    async (run: () => Promise<unknown>, mapping?: (error: unknown) => Notice | undefined, refusalKey?: number) => {
      setNotice(null);
      setBusyCount((n) => n + 1);
      try {
        await run();
      } catch (error) {
        logger.warn('[fleet] write refused:', error);
        const mapped = mapping?.(error) ?? writeErrorNotice(error, t);
        const onRefusal = latest.current.onRefusal;
        if (onRefusal && refusalKey !== undefined) onRefusal(refusalKey, mapped);
        else setNotice(mapped);
      } finally {
        setBusyCount((n) => n - 1);
        latest.current.onChanged();
      }
    },
    [t],
  );

  const token = options.token;
  const byDevice = (deviceId: number) => latest.current.printers.find((p) => hubDeviceIdOf(p) === deviceId);

  return {
    busy: busyCount > 0,
    notice,
    clearNotice: () => setNotice(null),
    forbidden,
    setMembership: (queueId, deviceId, on) => write(() => (on ? api.attachDevice(token, queueId, deviceId) : api.detachDevice(token, queueId, deviceId)), undefined, deviceId),
    setQueuePriority: (queueId, value) => write(() => api.setQueuePriority(token, queueId, clampPriority(value))),
    setOrderPriority: (orderId, value) =>
      write(
        () => api.setOrderPriority(token, orderId, clampPriority(value)),
        (error) => (httpStatusOf(error) === 409 ? warning(t('production.fleet.conflict.orderCancelled')) : undefined),
      ),
    retryTask: (taskId) =>
      write(
        () => api.retryTask(token, taskId),
        (error) =>
          httpStatusOf(error) === 409
            ? warning(t(messageOf(error).includes('Order is cancelled') ? 'production.fleet.conflict.orderCancelled' : 'production.fleet.conflict.notBlocked'))
            : undefined,
      ),
    cancelOrder: (orderId, stopPrinting) =>
      write(
        async () => {
          const answer = await api.cancelOrder(token, orderId);
          if (!stopPrinting || answer.still_printing.length === 0) return;
          const missed: string[] = [];
          for (const { device_id: deviceId } of answer.still_printing) {
            const printer = byDevice(deviceId);
            const target = printer ? printerTarget(printer) : null;
            let stopped = false;
            try {
              stopped = target !== null && (await printActionSent(target, 'cancel', tokens));
            } catch (error) {
              logger.warn('[fleet] stop after cancel failed:', error);
            }
            if (!stopped) missed.push(nameByDeviceId(latest.current.printers, deviceId));
          }
          if (missed.length > 0) throw Object.assign(new Error('not stopped'), { missed });
        },
        (error) => {
          const missed = (error as { missed?: string[] }).missed;
          return missed ? warning(t('production.fleet.cancel.notStopped', { names: missed.join(', ') })) : undefined;
        },
      ),
    control: async (key, action) => {
      const printer = latest.current.printers.find((p) => printerKey(p) === key);
      if (!printer) return;
      setNotice(null);
      setBusyCount((n) => n + 1);
      let sent = false;
      try {
        const target = printerTarget(printer);
        sent = target !== null && (await printAction(target, action, tokens, FLEET_ACTION_TIMEOUT)).outcome === 'sent';
      } catch (error) {
        logger.warn(`[fleet] print ${action} threw:`, error);
      }
      if (!sent) setNotice(failure(t('production.fleet.tile.notCarried', { name: fleetDisplayName(printer) })));
      setBusyCount((n) => n - 1);
      latest.current.onChanged();
    },
    setParticipation: (deviceId, on) =>
      write(
        async () => {
          await api.setParticipation(token, deviceId, on);
          setForbidden((set) => new Set([...set].filter((id) => id !== deviceId)));
        },
        (error) => {
          const status = httpStatusOf(error);
          const message = messageOf(error);
          if (on && status === 403 && message.includes('printer:production')) {
            setForbidden((set) => new Set([...set, deviceId]));
            return warning(t('production.fleet.noRights', { name: nameByDeviceId(latest.current.printers, deviceId) }));
          }
          if (status === 400 && message.includes('printer_model_key is required')) return warning(t('production.fleet.modelFirst'));
          return undefined;
        },
        deviceId,
      ),
  };
}
