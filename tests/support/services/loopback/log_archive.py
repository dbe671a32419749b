"""What the log collector sees in an uploaded log archive: whether Python's zipfile reads it
whole (every entry's CRC checked), and its entries with their sizes, in archive order."""
import io
import zipfile


def describe(data):
    try:
        with zipfile.ZipFile(io.BytesIO(data)) as archive:
            bad = archive.testzip()
            entries = [[info.filename, info.file_size] for info in archive.infolist()]
    except (zipfile.BadZipFile, ValueError, EOFError) as e:
        return {"zip_ok": False, "zip_error": str(e)}
    if bad is not None:
        return {"zip_ok": False, "zip_error": "bad entry " + bad}
    return {"zip_ok": True, "entries": entries}
