// The desktop notification service on the test's session bus: owns
// org.freedesktop.Notifications and records every notification it is asked to show.
import dbus from '@homebridge/dbus-native';

export interface Shown {
  app: string;
  summary: string;
  body: string;
}

const NAME = 'org.freedesktop.Notifications';
const PATH = '/org/freedesktop/Notifications';

interface Bus {
  requestName(name: string, flags: number, done: (error: unknown, code: number) => void): void;
  exportInterface(object: object, path: string, description: object): void;
  connection: { end(): void };
}

export class NotifyRecorder {
  readonly shown: Shown[] = [];
  private bus: Bus | undefined;

  /** Connects to the session bus of DBUS_SESSION_BUS_ADDRESS and takes the service name. */
  async start(): Promise<void> {
    const bus = (dbus as unknown as { sessionBus(): Bus }).sessionBus();
    this.bus = bus;
    let last = 0;
    bus.exportInterface(
      {
        Notify: (app: string, _replaces: number, _icon: string, summary: string, body: string) => {
          this.shown.push({ app, summary, body });
          return ++last;
        },
        CloseNotification: () => undefined,
        GetCapabilities: () => ['body'],
        GetServerInformation: () => ['kelvora-test', 'kelvora', '1.0', '1.2'],
      },
      PATH,
      {
        name: NAME,
        methods: {
          Notify: ['susssasa{sv}i', 'u', ['app_name', 'replaces_id', 'app_icon', 'summary', 'body', 'actions', 'hints', 'expire_timeout'], ['id']],
          CloseNotification: ['u', '', ['id'], []],
          GetCapabilities: ['', 'as', [], ['capabilities']],
          GetServerInformation: ['', 'ssss', [], ['name', 'vendor', 'version', 'spec_version']],
        },
        signals: { NotificationClosed: ['uu', 'id', 'reason'] },
      },
    );
    await new Promise<void>((resolve, reject) =>
      // 4: do not queue; the name must be free on a test's own bus.
      bus.requestName(NAME, 4, (error, code) => (error || code !== 1 ? reject(new Error(`could not own ${NAME}: ${String(error ?? code)}`)) : resolve())),
    );
  }

  stop(): void {
    this.bus?.connection.end();
  }
}
