"""Reads JUnit reports with junitparser as ci_reader.cjs reads them with the npm readers, and
prints the same lines. python3 ci_reader.py FILE... (several files are added together first);
python3 ci_reader.py --merge OUT FILE... merges them as `junitparser merge` does. Exits with 3
when junitparser cannot be imported (Debian's python3-junitparser)."""
import json
import sys

try:
    from junitparser import Failure, JUnitXml, Skipped
    from junitparser.cli import merge as merge_command
except ImportError:
    sys.exit(3)


def merged(files):
    xml = JUnitXml()
    for name in files:
        xml += JUnitXml.fromfile(name)
    return xml


def q(text):
    return json.dumps(text or "", ensure_ascii=False)


def main(args):
    if args[:1] == ["--merge"]:
        # What `junitparser merge FILE... OUT` does.
        merge_command(args[2:], args[1], None)
        return
    xml = merged(args)
    suites = list(xml)
    lines = [f"tests={xml.tests} failures={xml.failures} skipped={xml.skipped}",
             f"suites={len(suites)}"]
    for suite in suites:
        for case in suite:
            failure = next((r for r in case.result if isinstance(r, Failure)), None)
            skipped = next((r for r in case.result if isinstance(r, Skipped)), None)
            status = "fail" if failure else "skip" if skipped else "pass"
            lines.append(f"case {q(case.name)} {status} {q(failure.message if failure else '')}")
            if failure:
                lines.append(f"text {q(case.name)} {q(failure.text)}")
            if skipped:
                lines.append(f"skip {q(case.name)} {q(skipped.message)}")
    sys.stdout.write("".join(line + "\n" for line in lines))


main(sys.argv[1:])
