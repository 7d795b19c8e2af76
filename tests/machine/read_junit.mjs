// Reads a JUnit report on standard input with the junit2json consumer and prints what it saw:
// one line per suite, then one per case with its failures and its standard output (and, for a
// detailed report, the root's counts, each case's position, failure text and skip).
// Exits with 3 when the package cannot be found: in node_modules here or in a directory named by
// NODE_PATH (where the setup test machine.InstallJunitConsumerWithNpm installs it).
import { createRequire } from 'node:module';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';

async function load() {
  try {
    return await import('junit2json');
  } catch {
    // Module imports ignore NODE_PATH, so resolve through it by hand.
    for (const dir of (process.env.NODE_PATH || '').split(':').filter(Boolean)) {
      try {
        const resolved = createRequire(join(dir, 'noop.js')).resolve('junit2json');
        return await import(pathToFileURL(resolved).href);
      } catch {
        // try the next directory
      }
    }
  }
  return null;
}

const junit = await load();
if (!junit) process.exit(3);

const chunks = [];
for await (const chunk of process.stdin) chunks.push(chunk);
const report = await junit.parse(Buffer.concat(chunks).toString('utf8'));

const q = JSON.stringify;
const lines = [];
// The root's counts, which only a detailed report (TORVEL_JUNIT_DETAIL) carries.
if (report.tests !== undefined) {
  lines.push(`root ${q(report.name)} tests=${report.tests} failures=${report.failures} ` +
             `errors=${report.errors} skipped=${report.skipped}`);
}
for (const suite of report.testsuite || []) {
  lines.push(`suite ${q(suite.name)} tests=${suite.tests} failures=${suite.failures} ` +
             `errors=${suite.errors} skipped=${suite.skipped}` +
             (suite.timestamp !== undefined ? ` id=${suite.id} timestamp=${suite.timestamp}` : ''));
  for (const c of suite.testcase || []) {
    let line = `case ${q(c.classname)} ${q(c.name)} time=${c.time}`;
    if (c.file !== undefined) line += ` file=${q(c.file)} line=${c.line}`;
    for (const f of c.failure || []) {
      line += ` failure type=${q(f.type)}`;
      if (f.message !== undefined) line += ` message=${q(f.message)}`;
      if (f.inner !== undefined) line += ` text=${q(f.inner)}`;
    }
    for (const s of c.skipped || []) line += ` skipped message=${q(s.message)}`;
    if (c['system-out']) line += ` out=${q(c['system-out'].join(''))}`;
    lines.push(line);
  }
}
process.stdout.write(lines.map((l) => l + '\n').join(''));
