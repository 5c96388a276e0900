"""Build data/POEM.TXT: a short GB2312 text with DOS line ends for the
text driver demo (Li Bai's "Quiet Night Thought" and a line of ASCII)."""

from common import write_file

LINES = [
    "静夜思",
    "    李白",
    "",
    "床前明月光，",
    "疑是地上霜。",
    "举头望明月，",
    "低头思故乡。",
    "",
    "Hello, gfxdrv! 0123456789",
]


def main():
    text = "".join(line + "\r\n" for line in LINES)
    write_file("POEM.TXT", text.encode("gb2312"))


if __name__ == "__main__":
    main()
