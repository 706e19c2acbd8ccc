"""Every relative link of the installed documents resolves where they are
installed: `cmake --install` of the build (both packages' files) into an
empty prefix, and the Windows zip when the build made one.  A link resolves
when its file is among the installed files and its #fragment names a
heading of that file.  The link rewriting and this check are also run on a
small source tree of the test's own, whose one broken link must be found."""
import os
import re
import subprocess
import sys
import tempfile
import unittest
import zipfile

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
DOC_LINKS = os.path.join(ROOT, "cmake", "doc_links.cmake")
LINK = re.compile(r"\[([^\]\n]*)\]\(([^) \n]+)\)")
FENCE = re.compile(r"^```.*?^```", re.M | re.S)


def anchor(heading):
    """The anchor a Markdown renderer makes of a heading's text."""
    text = heading.strip().lower()
    text = re.sub(r"[^\w\- ]", "", text)
    return text.replace(" ", "-")


def anchors(text):
    found, seen = set(), {}
    for line in FENCE.sub("", text).splitlines():
        match = re.match(r"^#{1,6} +(.*?) *#*$", line)
        if match:
            name = anchor(match.group(1))
            count = seen.get(name, 0)
            seen[name] = count + 1
            found.add(name if count == 0 else "%s-%d" % (name, count))
    return found


def broken_links(folder):
    """[(page, target, why)] for every relative link of the .md files under
    folder that does not resolve inside folder."""
    broken = []
    top = os.path.realpath(folder)
    for here, _, names in os.walk(folder):
        for name in sorted(names):
            if not name.endswith(".md"):
                continue
            page = os.path.join(here, name)
            with open(page, encoding="utf-8") as f:
                text = f.read()
            for _, target in LINK.findall(FENCE.sub("", text)):
                if re.match(r"^[a-zA-Z][a-zA-Z0-9+.-]*:", target):
                    continue
                path, _, fragment = target.partition("#")
                where = os.path.realpath(os.path.join(here, path)) if path else page
                shown = os.path.relpath(page, folder)
                if not (where == top or where.startswith(top + os.sep)):
                    broken.append((shown, target, "outside the installed documents"))
                elif not os.path.isfile(where):
                    broken.append((shown, target, "no such file"))
                elif fragment:
                    with open(where, encoding="utf-8") as f:
                        if fragment not in anchors(f.read()):
                            broken.append((shown, target, "no such heading"))
    return broken


def md_files(folder):
    return sorted(os.path.relpath(os.path.join(h, n), folder)
                  for h, _, names in os.walk(folder) for n in names if n.endswith(".md"))


class InstalledDocs(unittest.TestCase):
    def test_links_resolve_in_the_installed_folders(self):
        build = os.environ["QV715_BUILD_DIR"]
        with tempfile.TemporaryDirectory(prefix="qv715-docs-") as prefix:
            for component in [[], ["--component", "python3-qv715"]]:
                result = subprocess.run(["cmake", "--install", build, "--prefix", prefix] + component,
                                        capture_output=True, text=True)
                self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
            docs = os.path.join(prefix, "share", "doc")
            pages = md_files(docs)
            for page in ["qv715/README.md", "qv715/hosted.md", "qv715/device-simulator.md",
                         "python3-qv715/README.md"]:
                self.assertIn(page, pages)
            # The pages for those who work on the driver are not installed.
            for page in ["qv715/contributing.md", "qv715/figures.md", "qv715/end-to-end-tests.md"]:
                self.assertNotIn(page, pages)
            self.assertEqual(broken_links(docs), [])
            with open(os.path.join(docs, "qv715", "README.md"), encoding="utf-8") as f:
                readme = f.read()
            self.assertIn("](hosted.md)", readme)
            self.assertIn("](../python3-qv715/README.md)", readme)
            self.assertIn("`docs/contributing.md` in the source tree", readme)

    def test_links_resolve_in_the_windows_zip(self):
        path = os.path.join(os.environ["QV715_BUILD_DIR"],
                            "qv715-%s-win64.zip" % os.environ["QV715_VERSION"])
        if not os.path.exists(path):
            self.skipTest("the build made no Windows zip (no MinGW-w64 or groff)")
        with tempfile.TemporaryDirectory(prefix="qv715-zip-docs-") as folder:
            with zipfile.ZipFile(path) as z:
                z.extractall(folder)
            pages = md_files(folder)
            top = "qv715-%s-win64/" % os.environ["QV715_VERSION"]
            self.assertIn(top + "README.md", pages)
            self.assertIn(top + "docs/windows.md", pages)
            self.assertNotIn(top + "docs/contributing.md", pages)
            self.assertEqual(broken_links(folder), [])


class RewriteAndCheck(unittest.TestCase):
    """The rewriting on a tree of the test's own: a link to an installed
    page, one to a page that is not installed, one to a heading, and one
    link to a page that does not exist, which the check must find alone."""

    def test_one_broken_link_is_found(self):
        with tempfile.TemporaryDirectory(prefix="qv715-doc-tree-") as work:
            source = os.path.join(work, "source")
            os.makedirs(os.path.join(source, "docs"))
            files = {
                "README.md": "# Top\n\nSee [docs/a.md](docs/a.md#part-two), the\n"
                             "[engineers' page](docs/inner.md) and [docs/gone.md](docs/gone.md).\n\n"
                             "```\n[not a link](docs/nowhere.md)\n```\n",
                "docs/a.md": "# A\n\n## Part two\n\nBack to the [README](../README.md#top).\n",
                "docs/inner.md": "# Inner\n",
            }
            for name, text in files.items():
                with open(os.path.join(source, name), "w", encoding="utf-8") as f:
                    f.write(text)
            out = os.path.join(work, "out")
            result = subprocess.run(["cmake", "-DSOURCE=" + source, "-DOUT=" + out,
                                     "-DPAGES=README.md=pkg/README.md,docs/a.md=pkg/a.md",
                                     "-P", DOC_LINKS], capture_output=True, text=True)
            self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
            with open(os.path.join(out, "pkg", "README.md"), encoding="utf-8") as f:
                readme = f.read()
            self.assertIn("See [a.md](a.md#part-two), the\nengineers' page "
                          "(`docs/inner.md` in the source tree)", readme)
            self.assertIn("[not a link](docs/nowhere.md)", readme, "fenced code stays as it is")
            with open(os.path.join(out, "pkg", "a.md"), encoding="utf-8") as f:
                self.assertIn("[README](README.md#top)", f.read())
            self.assertEqual(broken_links(out), [("pkg/README.md", "docs/gone.md", "no such file")])
            # A fragment that names no heading is broken too.
            with open(os.path.join(out, "pkg", "a.md"), "a", encoding="utf-8") as f:
                f.write("[later](README.md#bottom)\n")
            self.assertEqual(len(broken_links(out)), 2)


if __name__ == "__main__":
    sys.exit(unittest.main())
