"""What the bench scripts read back from virtual-controller's event log."""


def texts_read_and_overruns(path, mark=0):
    """From byte `mark` of the event log on: the text reports read through the nodes, and the
    reports open files that are read lost because their readers had let 64 pile up (as hidraw
    loses them)."""
    read = overrun = 0
    with open(path, "rb") as f:
        f.seek(mark)
        for line in f:
            words = line.split(b" ", 4)
            if words[0] == b"read" and len(words) >= 4 and words[3][2:10] == b"F00FE00A":
                read += 1
            elif words[0] == b"overrun":
                overrun += 1
    return read, overrun
