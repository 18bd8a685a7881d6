// The files tab's upload dialog: the chosen files, a click-to-choose zone and
// the upload buttons; drops anywhere on the window arrive as pending files.
import { FileUp, X } from 'lucide-react';
import { useRef } from 'react';
import { useTranslation } from 'react-i18next';
import { Button } from '../../kit/Button';
import { Dialog, DialogBody, DialogContent, DialogFooter, DialogHeader, DialogTitle } from '../../kit/Dialog';
import { formatBytes } from '../../kit/format';
import { Spinner } from '../../kit/Spinner';
import { GCODE_EXTENSIONS } from '../../services/gcode/fileDrop';
import { ProgressLine, type UploadProgress } from './ProgressLine';

export interface UploadDialogProps {
  open: boolean;
  files: File[];
  isDragging: boolean;
  uploading: boolean;
  progress: UploadProgress | null;
  printing: boolean;
  guardChecking: boolean;
  onAdd: (files: File[]) => void;
  onRemove: (index: number) => void;
  onClose: () => void;
  onUpload: (andPrint: boolean) => void;
}

export function UploadDialog(props: UploadDialogProps) {
  const { t, i18n } = useTranslation();
  const input = useRef<HTMLInputElement>(null);
  const { files, uploading } = props;
  const canPrint = files.length === 1 && !uploading && !props.printing && !props.guardChecking;
  return (
    <Dialog open={props.open} onOpenChange={(open) => !open && !uploading && props.onClose()}>
      <DialogContent size="md" data-testid="files-upload-dialog">
        <DialogHeader>
          <DialogTitle>{t('printFiles.files.dialog.title')}</DialogTitle>
        </DialogHeader>
        <DialogBody className="flex flex-col gap-3">
          <button
            type="button"
            className="flex flex-col items-center gap-1 rounded-[14px] border-2 border-dashed border-primary/30 px-4 py-6 text-center text-sm hover:border-primary/60"
            onClick={() => input.current?.click()}
            data-testid="files-drop-zone"
          >
            <FileUp className="h-6 w-6 text-accent-purple" aria-hidden="true" />
            <span className="font-semibold">{t(props.isDragging ? 'printFiles.files.dialog.release' : 'printFiles.files.dialog.drop')}</span>
            <span className="text-muted-foreground">
              {t('printFiles.files.dialog.orClick')} • {GCODE_EXTENSIONS.join(', ')}
            </span>
            <span className="text-xs text-muted-foreground">{t('printFiles.files.dialog.orPaste')}</span>
          </button>
          <input
            ref={input}
            type="file"
            multiple
            accept={GCODE_EXTENSIONS.join(',')}
            className="hidden"
            data-testid="files-upload-input"
            onChange={(event) => {
              props.onAdd(Array.from(event.target.files ?? []));
              event.target.value = '';
            }}
          />
          {files.length > 0 && (
            <ul className="flex max-h-56 flex-col gap-1 overflow-y-auto" data-testid="files-upload-list">
              {files.map((file, index) => (
                <li key={`${file.name}-${index}`} className="flex items-center gap-2 rounded-[10px] bg-white/5 px-3 py-2 text-sm">
                  <span className="min-w-0 flex-1 truncate">{file.name}</span>
                  <span className="text-xs text-muted-foreground">{formatBytes(file.size, i18n.language)}</span>
                  <Button variant="ghost" size="icon-xs" aria-label={t('printFiles.files.close')} disabled={uploading} onClick={() => props.onRemove(index)}>
                    <X className="h-3.5 w-3.5" />
                  </Button>
                </li>
              ))}
            </ul>
          )}
          {uploading && props.progress && <ProgressLine progress={props.progress} />}
        </DialogBody>
        <DialogFooter>
          <Button variant="secondary" size="compact" disabled={uploading} onClick={props.onClose}>
            {t('printFiles.files.cancel')}
          </Button>
          <Button
            variant="tint-emerald"
            size="compact"
            disabled={!canPrint}
            title={props.printing ? t('printFiles.files.dialog.busy') : undefined}
            onClick={() => props.onUpload(true)}
          >
            {t('printFiles.files.dialog.uploadAndPrint')}
          </Button>
          <Button size="compact" disabled={files.length === 0 || uploading} onClick={() => props.onUpload(false)} data-testid="files-upload-submit">
            {uploading ? (
              <>
                <Spinner size="sm" label={t('printFiles.files.dialog.uploadingButton')} />
                {t('printFiles.files.dialog.uploadingButton')}
              </>
            ) : (
              `${t('printFiles.files.dialog.upload')} (${files.length})`
            )}
          </Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}
