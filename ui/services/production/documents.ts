// The PDF documents the backend writes: the print-job report, saved where the
// user picks or printed at once, and the spool-label sheet. Their screens build
// the page models; these commands carry them.
import { invoke } from '../../framework';

/** Saves a print report; answers the chosen path, or null when the user cancelled. */
export const savePrintReport = (doc: object, suggestedName: string) => invoke<string | null>('save_print_report', { doc, suggestedName });

/** Writes a print report to the cache folder and opens it in the default viewer. */
export const printPrintReport = (doc: object) => invoke<unknown>('print_print_report', { doc });

/** Saves a spool-label sheet; answers the chosen path, or null when the user cancelled. */
export const saveLabelSheetPdf = (doc: object, suggestedName: string) => invoke<string | null>('save_label_sheet', { doc, suggestedName });
