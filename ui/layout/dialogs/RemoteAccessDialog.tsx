// Slot of the remote-access dialog (it reads its state itself); the remote-access feature fills it.
export default function RemoteAccessDialog() {
  return null;
}
