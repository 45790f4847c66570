#!/usr/bin/env python3
"""Remakes tests/data/calc/: sheets with real date cells saved as CSV by LibreOffice Calc.

Usage: tools/calc_dates.py [OUTPUT_FOLDER]   (needs `soffice`: apt-get install libreoffice-calc)

Each sheet is written here as an .xlsx whose date cells are numbers with Excel's built-in formats (14, the
locale's short date; 22, its date and time) or with formats of their own, then opened by Calc in a
Bulgarian, an American and a British English locale and saved as CSV (UTF-8, ";" or ","), the cells as
shown. A sheet of dates typed in as text is also read by Calc in the Bulgarian locale, which makes them
date cells of its own formats ("8.03.2024 г."), and saved the same way. The loans and their dates are in
SHEET and TYPED below; tests/tool/tool_import.py imports the files and checks the dates against them.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
OUTPUT = os.path.abspath(sys.argv[1]) if len(sys.argv) > 1 else os.path.join(HERE, "..", "tests", "data", "calc")

# person, title, kind, direction, loan date (days since 30 December 1899), return date (or None)
SHEET = [
    ("Иван Петров", "Мечо Пух; том 2", "Книга", "дадено", 45359 + (9 * 60 + 5) / 1440, 45364.0),
    ("Мария", "20 лв", "Пари", "взето", 45285 + (18 * 60 + 30) / 1440, None),
    ("Ivan", "Dune", "Книга", "lent", 45293.0, 45323.0),
]
# The same loans with seconds, in formats a user chose: an ISO date with its time, a Bulgarian date.
CUSTOM_FORMATS = {164: r"yyyy\-mm\-dd\ h:mm:ss", 165: r'd\.mm\.yyyy\ "г."'}
SECONDS = 7 / 86400

LOCALES = {"bg-BG": 1026, "en-US": 1033, "en-GB": 2057}
SEPARATORS = {"semicolon": 59, "comma": 44}


def cell(ref, value, style):
    if isinstance(value, str):
        text = value.replace("&", "&amp;").replace("<", "&lt;")
        return f'<c r="{ref}" t="inlineStr"><is><t>{text}</t></is></c>'
    return f'<c r="{ref}" s="{style}"><v>{value!r}</v></c>'


def xlsx(path, loans, loan_style, return_style, seconds):
    rows = [["person", "title", "kind", "direction", "loan_date", "return_date"]]
    rows += [[p, t, k, d, loan + seconds, "" if back is None else back] for p, t, k, d, loan, back in loans]
    styles = [0, 0, 0, 0, loan_style, return_style]
    sheet = "".join(f'<row r="{r}">' + "".join(cell(f"{chr(65 + c)}{r}", v, styles[c]) for c, v in enumerate(row)
                                               if v != "") + "</row>" for r, row in enumerate(rows, 1))
    formats = "".join(f'<numFmt numFmtId="{n}" formatCode="{code.replace(chr(34), "&quot;")}"/>'
                      for n, code in CUSTOM_FORMATS.items())
    main = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
    relations = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
    package = "http://schemas.openxmlformats.org/package/2006/relationships"
    with zipfile.ZipFile(path, "w") as z:
        z.writestr("[Content_Types].xml", '<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.'
                   'openxmlformats.org/package/2006/content-types"><Default Extension="rels" ContentType="application/'
                   'vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/'
                   'xml"/><Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-'
                   'officedocument.spreadsheetml.sheet.main+xml"/><Override PartName="/xl/worksheets/sheet1.xml" '
                   'ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>'
                   '<Override PartName="/xl/styles.xml" ContentType="application/vnd.openxmlformats-'
                   'officedocument.spreadsheetml.styles+xml"/></Types>')
        z.writestr("_rels/.rels", f'<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="{package}">'
                   f'<Relationship Id="rId1" Type="{relations}/officeDocument" Target="xl/workbook.xml"/>'
                   '</Relationships>')
        z.writestr("xl/workbook.xml", f'<?xml version="1.0" encoding="UTF-8"?><workbook xmlns="{main}" '
                   f'xmlns:r="{relations}"><sheets><sheet name="Заеми" sheetId="1" r:id="rId1"/></sheets></workbook>')
        z.writestr("xl/_rels/workbook.xml.rels", f'<?xml version="1.0" encoding="UTF-8"?><Relationships '
                   f'xmlns="{package}"><Relationship Id="rId1" Type="{relations}/worksheet" '
                   f'Target="worksheets/sheet1.xml"/><Relationship Id="rId2" Type="{relations}/styles" '
                   'Target="styles.xml"/></Relationships>')
        z.writestr("xl/styles.xml", f'<?xml version="1.0" encoding="UTF-8"?><styleSheet xmlns="{main}"><numFmts '
                   f'count="{len(CUSTOM_FORMATS)}">{formats}</numFmts><fonts count="1"><font/></fonts><fills '
                   'count="1"><fill/></fills><borders count="1"><border/></borders><cellStyleXfs count="1"><xf/>'
                   '</cellStyleXfs><cellXfs count="5"><xf/><xf numFmtId="14" applyNumberFormat="1"/><xf numFmtId="22" '
                   'applyNumberFormat="1"/><xf numFmtId="164" applyNumberFormat="1"/><xf numFmtId="165" '
                   'applyNumberFormat="1"/></cellXfs></styleSheet>')
        z.writestr("xl/worksheets/sheet1.xml", f'<?xml version="1.0" encoding="UTF-8"?><worksheet xmlns="{main}">'
                   f'<sheetData>{sheet}</sheetData></worksheet>')


def calc(profile, locale, source, separator, target):
    """Opens `source` in Calc under `locale` and saves it as CSV, UTF-8 (76), the cells as shown."""
    os.makedirs(os.path.join(profile, "user"), exist_ok=True)
    with open(os.path.join(profile, "user", "registrymodifications.xcu"), "w") as settings:
        settings.write('<?xml version="1.0" encoding="UTF-8"?><oor:items xmlns:oor="http://openoffice.org/2001/'
                       'registry" xmlns:xs="http://www.w3.org/2001/XMLSchema"><item oor:path="/org.openoffice.Setup/'
                       f'L10N"><prop oor:name="ooSetupSystemLocale" oor:op="fuse"><value>{locale}</value></prop>'
                       '</item></oor:items>')
    out = tempfile.mkdtemp()
    command = ["soffice", f"-env:UserInstallation=file://{profile}", "--headless"]
    if source.endswith(".csv"):  # typed text, read as the locale reads it (its language as LCID)
        command.append(f"--infilter=CSV:59,34,76,1,,{LOCALES[locale]}")
    command += ["--convert-to", f"csv:Text - txt - csv (StarCalc):{SEPARATORS[separator]},34,76", "--outdir", out,
                source]
    subprocess.run(command, check=True, capture_output=True, timeout=300)
    produced = os.path.join(out, os.path.splitext(os.path.basename(source))[0] + ".csv")
    shutil.move(produced, target)


def main():
    os.makedirs(OUTPUT, exist_ok=True)
    work = tempfile.mkdtemp()
    builtin = os.path.join(work, "builtin.xlsx")
    custom = os.path.join(work, "custom.xlsx")
    xlsx(builtin, SHEET, 2, 1, 0)
    xlsx(custom, SHEET, 3, 4, SECONDS)
    typed = os.path.join(work, "typed.csv")
    with open(typed, "w", encoding="utf-8") as text:
        text.write("person;title;kind;direction;loan_date;return_date\n"
                   "Иван Петров;Мечо Пух;Книга;дадено;8.3.2024 9:05;13.3.2024\n"
                   "Мария;20 лв;Пари;взето;1.12.2023 18:30;\n")
    for locale in LOCALES:
        profile = os.path.join(work, "profile-" + locale)
        for separator in SEPARATORS:
            calc(profile, locale, builtin, separator, os.path.join(OUTPUT, f"{locale}-{separator}.csv"))
        calc(profile, locale, custom, "semicolon", os.path.join(OUTPUT, f"{locale}-own-formats.csv"))
    calc(os.path.join(work, "profile-bg-BG"), "bg-BG", typed, "semicolon", os.path.join(OUTPUT, "bg-BG-typed.csv"))
    with open(os.path.join(OUTPUT, "README"), "w") as readme:
        version = subprocess.run(["soffice", "--version"], capture_output=True, text=True).stdout.strip()
        readme.write(f"Made by tools/calc_dates.py with {version}: sheets of date cells saved as CSV by Calc.\n")


if __name__ == "__main__":
    main()
