// Reads JUnit reports as a CI page would and prints what it saw, in one form for every reader
// (ci_reader.py prints the same for junitparser):
//   tests=T failures=F skipped=S    the counts the reader reports for all the files together
//   suites=N                        the suites it keeps apart
//   case "<name>" <pass|fail|skip> "<failure message>"   per case, in document order
//   text "<name>" "<failure text>"  per failed case, the text shown under its message
//   skip "<name>" "<message>"       per skipped case, where the reader shows a reason
// node ci_reader.cjs junit2json|test-results-parser FILE...
// node ci_reader.cjs merge OUT FILE...   merges the files with junit-report-merger
// Exits with 3 when the package cannot be loaded (installed by machine.InstallJunitConsumerWithNpm
// in a directory named by NODE_PATH).
const fs = require('node:fs');

function load(name) {
  try {
    return require(name);
  } catch {
    process.exit(3);
  }
}

const q = JSON.stringify;
const [reader, ...files] = process.argv.slice(2);
const lines = [];

async function junit2json() {
  const { parse } = load('junit2json');
  if (files.length !== 1) throw new Error('junit2json reads one file');
  const root = await parse(fs.readFileSync(files[0], 'utf8'));
  const suites = root.testsuite || [];
  lines.push(`tests=${root.tests} failures=${root.failures} skipped=${root.skipped}`);
  lines.push(`suites=${suites.length}`);
  for (const suite of suites) {
    for (const c of suite.testcase || []) {
      const failure = (c.failure || [])[0];
      const skipped = (c.skipped || [])[0];
      const status = failure ? 'fail' : skipped ? 'skip' : 'pass';
      lines.push(`case ${q(c.name)} ${status} ${q(failure ? failure.message : '')}`);
      if (failure) lines.push(`text ${q(c.name)} ${q(failure.inner || '')}`);
      if (skipped) lines.push(`skip ${q(c.name)} ${q(skipped.message)}`);
    }
  }
}

function testResultsParser() {
  const { parse } = load('test-results-parser');
  const r = parse({ type: 'junit', files });
  // Its total leaves the skipped cases out.
  lines.push(`tests=${r.total + r.skipped} failures=${r.failed} skipped=${r.skipped}`);
  lines.push(`suites=${r.suites.length}`);
  const status = { PASS: 'pass', FAIL: 'fail', SKIP: 'skip' };
  for (const suite of r.suites) {
    for (const c of suite.cases) {
      lines.push(`case ${q(c.name)} ${status[c.status]} ${q(c.failure || '')}`);
      if (c.status === 'FAIL') lines.push(`text ${q(c.name)} ${q(c.stack_trace || '')}`);
    }
  }
}

async function merge() {
  const { mergeFiles } = load('junit-report-merger');
  const [out, ...inputs] = files;
  await mergeFiles(out, inputs);
}

const readers = { junit2json, 'test-results-parser': testResultsParser, merge };
(async () => {
  await readers[reader]();
  process.stdout.write(lines.map((l) => l + '\n').join(''));
})();
