"""What the packaging checks read from a Windows executable's headers (PE32+), standard library only."""
import struct

DLL_CHARACTERISTICS = {"HIGH_ENTROPY_VA": 0x0020, "DYNAMIC_BASE": 0x0040, "NX_COMPAT": 0x0100}


class PeFile:
    def __init__(self, data):
        if data[:2] != b"MZ":
            raise ValueError("no MZ header")
        pe = struct.unpack_from("<I", data, 0x3C)[0]
        if data[pe:pe + 4] != b"PE\0\0":
            raise ValueError("no PE signature")
        (self.machine, self.section_count, self.timestamp, self.symbol_table, self.symbol_count,
         optional_size, self.characteristics) = struct.unpack_from("<HHIIIHH", data, pe + 4)
        optional = pe + 24
        self.magic = struct.unpack_from("<H", data, optional)[0]
        if self.magic != 0x20B:
            raise ValueError("not a PE32+ (64-bit) image")
        # PE32+ optional header: DllCharacteristics at offset 70.
        self.dll_characteristics = struct.unpack_from("<H", data, optional + 70)[0]
        self._data = data

    def missing_dll_characteristics(self):
        return [name for name, bit in DLL_CHARACTERISTICS.items() if not self.dll_characteristics & bit]

    def symbol_names(self):
        """The COFF symbol table's names (empty once stripped)."""
        if not self.symbol_table or not self.symbol_count:
            return set()
        strings = self.symbol_table + 18 * self.symbol_count
        names = set()
        index = 0
        while index < self.symbol_count:
            entry = self.symbol_table + 18 * index
            raw = self._data[entry:entry + 8]
            if raw[:4] == b"\0\0\0\0":
                offset = strings + struct.unpack_from("<I", raw, 4)[0]
                names.add(self._data[offset:self._data.index(b"\0", offset)].decode("latin-1"))
            else:
                names.add(raw.rstrip(b"\0").decode("latin-1"))
            index += 1 + self._data[entry + 17]  # auxiliary records follow their symbol
        return names
