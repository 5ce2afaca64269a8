"""Parses every XML member of a workbook with a strict XML parser: prints one line for each member
that is not well-formed (its name and the parser's words) and nothing when every one is."""
import sys
import xml.etree.ElementTree as ET
import zipfile

with zipfile.ZipFile(sys.argv[1]) as book:
    for name in book.namelist():
        if not name.endswith((".xml", ".rels")):
            continue
        try:
            ET.fromstring(book.read(name))
        except ET.ParseError as e:
            print(f"{name}: {e}")
