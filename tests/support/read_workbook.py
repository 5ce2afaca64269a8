"""Prints every cell with a value of a workbook's first sheet as a spreadsheet reader sees it:
reference, kind (n number, d date or time, s text), number format and value, tab-separated."""
import datetime
import sys

import openpyxl

book = openpyxl.load_workbook(sys.argv[1], read_only=True)
sheet = book.worksheets[0]
for row in sheet.iter_rows():
    for cell in row:
        if cell.value is None:
            continue
        value = cell.value
        if isinstance(value, (datetime.datetime, datetime.date, datetime.time)):
            kind = "d"
            value = value.isoformat()
        elif isinstance(value, (int, float)):
            kind = "n"
        else:
            kind = "s"
        text = str(value).replace("\t", " ").replace("\n", " ")
        print(f"{cell.coordinate}\t{kind}\t{cell.number_format}\t{text}")
