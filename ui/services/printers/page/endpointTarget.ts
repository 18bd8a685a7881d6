// What the page's contexts read of a printer record: its hub device id and the record a route id names.
export { hubDeviceIdOf } from '../endpoint';
export { findPrinterByRouteId as printerOfRoute } from '../routes';
