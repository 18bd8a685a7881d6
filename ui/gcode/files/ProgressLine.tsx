// One upload's progress: the file name, i/n for a batch, the share and a bar.

export interface UploadProgress {
  name: string;
  index: number;
  total: number;
  percent: number | null;
}

export function ProgressLine({ progress, label }: { progress: UploadProgress; label?: string }) {
  return (
    <div className="flex flex-col gap-1 text-xs" role="status" data-testid="files-upload-progress">
      <div className="flex items-center gap-2">
        <span className="min-w-0 flex-1 truncate">{label ?? progress.name}</span>
        {progress.total > 1 && (
          <span className="tabular-nums text-muted-foreground">
            {progress.index}/{progress.total}
          </span>
        )}
        {progress.percent !== null && <span className="tabular-nums">{progress.percent}%</span>}
      </div>
      <div className="h-[2px] w-full overflow-hidden rounded bg-white/10">
        <div className="h-full bg-primary transition-[width]" style={{ width: `${progress.percent ?? 0}%` }} />
      </div>
    </div>
  );
}
