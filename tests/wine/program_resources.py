#!/usr/bin/env python3
"""Prints what a Windows program says of itself, as Explorer reads it.

For each program: its version information's strings, whether it holds an
icon, and from its application manifest the DPI awareness, the supported
Windows versions and the execution level. One "name: value" line each,
after the program's file name.
Usage: program_resources.py PROGRAM.exe...
"""
import sys
import xml.etree.ElementTree as ElementTree

import pefile

RT_GROUP_ICON = 14
RT_MANIFEST = 24
WINDOWS_10_AND_11 = "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"


def version_strings(pe):
    strings = {}
    for info in getattr(pe, "FileInfo", []):
        for block in info:
            if getattr(block, "Key", b"") == b"StringFileInfo":
                for table in block.StringTable:
                    strings.update({k.decode(): v.decode() for k, v in table.entries.items()})
    return strings


def resources_of_type(pe, type_id):
    found = []
    directory = getattr(pe, "DIRECTORY_ENTRY_RESOURCE", None)
    for kind in directory.entries if directory else []:
        if kind.id != type_id:
            continue
        for name in kind.directory.entries:
            for language in name.directory.entries:
                found.append(pe.get_data(language.data.struct.OffsetToData, language.data.struct.Size))
    return found


def manifest_facts(text):
    root = ElementTree.fromstring(text)
    local = {element.tag.split("}")[-1]: element for element in root.iter()}
    supported = [element.get("Id") for element in root.iter() if element.tag.endswith("}supportedOS")]
    return {
        "dpiAware": local["dpiAware"].text if "dpiAware" in local else "",
        "dpiAwareness": local["dpiAwareness"].text if "dpiAwareness" in local else "",
        "supportedOS": " ".join("Windows 10/11" if os_id == WINDOWS_10_AND_11 else os_id for os_id in supported),
        "executionLevel": local["requestedExecutionLevel"].get("level") if "requestedExecutionLevel" in local else "",
    }


def main():
    for path in sys.argv[1:]:
        pe = pefile.PE(path)
        print(path.rsplit("/", 1)[-1])
        for key, value in version_strings(pe).items():
            print(f"  {key}: {value}")
        print(f"  icons: {len(resources_of_type(pe, RT_GROUP_ICON))}")
        manifests = resources_of_type(pe, RT_MANIFEST)
        print(f"  manifests: {len(manifests)}")
        for manifest in manifests:
            for key, value in manifest_facts(manifest).items():
                print(f"  {key}: {value}")


main()
