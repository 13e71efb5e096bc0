'use strict';
// Drives `quorvel server` through vscode-jsonrpc, the JSON-RPC library that VS Code's
// language client is built on, the way VS Code does: it announces VS Code's capabilities,
// keeps its own copy of the text, sends each edit as an incremental change, pulls the
// diagnostics after each (and when the server asks it to), applies the quick fix's
// workspace edit itself and reports a changed configuration file through the watcher the
// server registers. A client that pulls is sent no diagnostics.
//
//   node vscode_client.js QUORVEL NODE_MODULES
//
// QUORVEL is the program to run, NODE_MODULES the directory that `npm install` filled from
// this directory's package-lock.json. Exits 1 with a message naming the step at the first
// mismatch, and 77 (skipped) when the library is missing, unless QUORVEL_REQUIRE_EDITORS is
// set.

const assert = require('node:assert/strict');
const { spawn, execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { pathToFileURL } = require('node:url');

const [quorvel, modules] = process.argv.slice(2);
if (!quorvel || !modules) {
  console.error('usage: node vscode_client.js QUORVEL NODE_MODULES');
  process.exit(2);
}
let rpc;
try {
  rpc = require(require.resolve('vscode-jsonrpc/node', { paths: [modules] }));
} catch (error) {
  console.error(`vscode_client: vscode-jsonrpc is not installed in ${modules} (scripts/test installs it)`);
  process.exit(process.env.QUORVEL_REQUIRE_EDITORS ? 1 : 77);
}

const kTimeoutMs = 20000;

// A project whose configuration turns QV001 off, and a test that sleeps inside an `if`.
const project = fs.realpathSync(fs.mkdtempSync(path.join(os.tmpdir(), 'quorvel-vscode-')));
const configPath = path.join(project, 'pyproject.toml');
const filePath = path.join(project, 'tests', 'test_x.py');
const configWithoutQV001 = '[tool.quorvel]\n\n[tool.quorvel.rules.QV001]\nenabled = false\n';
fs.writeFileSync(configPath, configWithoutQV001);
fs.mkdirSync(path.dirname(filePath));
const opened = [
  'import time',
  '',
  '',
  'def test_waits():',
  '    label = "é😀"; time.sleep(1)',
  '    if label:',
  '        assert compute() == 2',
  '',
].join('\n');
fs.writeFileSync(filePath, opened);
const uri = pathToFileURL(filePath).href;

let step = 'starting the server';
const server = spawn(quorvel, ['server'], { stdio: ['pipe', 'pipe', 'inherit'] });
const exited = new Promise((resolve) => server.on('exit', (code, signal) => resolve({ code, signal })));
const connection = rpc.createMessageConnection(
  new rpc.StreamMessageReader(server.stdout),
  new rpc.StreamMessageWriter(server.stdin),
);

// Diagnostics pushed, of which a client that pulls must get none.
const publications = [];
connection.onNotification('textDocument/publishDiagnostics', (params) => publications.push(params));
const messages = [];
connection.onNotification('window/showMessage', (params) => messages.push(params));
const registrations = [];
let registered;
const registeredOnce = new Promise((resolve) => {
  registered = resolve;
});
connection.onRequest('client/registerCapability', (params) => {
  registrations.push(...params.registrations);
  registered();
  return null;
});
let refreshWaiters = [];
connection.onRequest('workspace/diagnostic/refresh', () => {
  refreshWaiters.forEach((resolve) => resolve());
  refreshWaiters = [];
  return null;
});
connection.listen();

function withTimeout(promise, what) {
  let timer;
  const timeout = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`timed out waiting for ${what}`)), kTimeoutMs);
  });
  return Promise.race([promise, timeout]).finally(() => clearTimeout(timer));
}

// The diagnostics of the document as the server holds them now, pulled; the report names
// its result, and the server answers "unchanged" to a pull that names it.
let resultId;
let pulled = [];
async function pull(what) {
  const report = await withTimeout(
    connection.sendRequest('textDocument/diagnostic', { textDocument: { uri }, previousResultId: resultId }),
    `the diagnostics pulled ${what}`,
  );
  if (report.kind === 'unchanged') {
    assert.equal(report.resultId, resultId);
    return pulled;
  }
  assert.equal(report.kind, 'full');
  assert.notEqual(report.resultId, resultId, 'a new result names itself anew');
  resultId = report.resultId;
  pulled = report.items;
  return pulled;
}

function nextRefresh() {
  return withTimeout(new Promise((resolve) => refreshWaiters.push(resolve)), 'a request to pull again');
}

// The document as this client holds it; JavaScript strings count UTF-16 code units, as the
// positions do.
let text = opened;
let version = 1;

function offsetAt(position) {
  let offset = 0;
  for (let line = 0; line < position.line; ++line) {
    const feed = text.indexOf('\n', offset);
    assert.notEqual(feed, -1, `line ${position.line} is past the end of the text`);
    offset = feed + 1;
  }
  return offset + position.character;
}

function positionAt(offset) {
  const before = text.slice(0, offset).split('\n');
  return { line: before.length - 1, character: before[before.length - 1].length };
}

// Applies the edits to the text, as one change each, the last first so that each range still
// means what it meant when the edits were made, and sends them as one incremental change.
function change(edits) {
  const ordered = [...edits].sort((a, b) => offsetAt(b.range.start) - offsetAt(a.range.start));
  const contentChanges = ordered.map((edit) => {
    const [start, end] = [offsetAt(edit.range.start), offsetAt(edit.range.end)];
    text = text.slice(0, start) + edit.newText + text.slice(end);
    return { range: edit.range, text: edit.newText };
  });
  version += 1;
  connection.sendNotification('textDocument/didChange', {
    textDocument: { uri, version },
    contentChanges,
  });
  return version;
}

function lineOf(number) {
  return text.split('\n')[number];
}

function summary(diagnostics) {
  return diagnostics.map((d) => ({
    code: d.code,
    range: [d.range.start.line, d.range.start.character, d.range.end.line, d.range.end.character],
    severity: d.severity,
    source: d.source,
  }));
}

const kMessages = {
  QV001: 'test function has conditional logic (if/for/while/try)',
  QV002: 'test calls sleep \u2014 wait on a condition instead',
  QV003: 'test has no assertion',
};

async function session() {
  step = 'initialize';
  const initialized = await withTimeout(
    connection.sendRequest('initialize', {
      processId: process.pid,
      clientInfo: { name: 'Visual Studio Code', version: '1.90.0' },
      locale: 'en',
      rootPath: project,
      rootUri: pathToFileURL(project).href,
      workspaceFolders: [{ uri: pathToFileURL(project).href, name: path.basename(project) }],
      capabilities: {
        general: { positionEncodings: ['utf-16'] },
        workspace: {
          didChangeWatchedFiles: { dynamicRegistration: true, relativePatternSupport: true },
          workspaceFolders: true,
          applyEdit: true,
          workspaceEdit: { documentChanges: true },
          diagnostics: { refreshSupport: true },
        },
        textDocument: {
          synchronization: { dynamicRegistration: true, didSave: true, willSave: true },
          publishDiagnostics: {
            relatedInformation: true,
            versionSupport: false,
            codeDescriptionSupport: true,
            dataSupport: true,
          },
          diagnostic: { dynamicRegistration: true, relatedDocumentSupport: false },
          hover: { dynamicRegistration: true, contentFormat: ['markdown', 'plaintext'] },
          codeAction: {
            dynamicRegistration: true,
            isPreferredSupport: true,
            dataSupport: true,
            resolveSupport: { properties: ['edit'] },
            codeActionLiteralSupport: {
              codeActionKind: {
                valueSet: [
                  '',
                  'quickfix',
                  'refactor',
                  'refactor.extract',
                  'refactor.inline',
                  'refactor.rewrite',
                  'source',
                  'source.organizeImports',
                ],
              },
            },
          },
        },
        window: { showMessage: { messageActionItem: { additionalPropertiesSupport: true } } },
      },
      trace: 'off',
    }),
    'the answer to initialize',
  );
  const capabilities = initialized.capabilities;
  assert.equal(capabilities.positionEncoding, 'utf-16');
  assert.equal(capabilities.textDocumentSync.change, 2, 'incremental synchronisation');
  assert.equal(capabilities.hoverProvider, true);
  assert.equal(capabilities.diagnosticProvider.interFileDependencies, false);
  assert.equal(initialized.serverInfo.name, 'quorvel');

  step = 'initialized';
  connection.sendNotification('initialized', {});
  await withTimeout(registeredOnce, 'the registration of the configuration watchers');
  assert.deepEqual(
    registrations.map((r) => [r.method, r.registerOptions.watchers.map((w) => w.globPattern)]),
    [['workspace/didChangeWatchedFiles', ['**/pyproject.toml', '**/quorvel.toml']]],
  );

  step = 'didOpen';
  connection.sendNotification('textDocument/didOpen', {
    textDocument: { uri, languageId: 'python', version: 1, text },
  });
  let diagnostics = await pull('after didOpen');
  // `time.sleep(1)` starts at UTF-16 code unit 19 of line 4: the emoji counts two.
  assert.deepEqual(summary(diagnostics), [
    { code: 'QV002', range: [4, 19, 4, 32], severity: 2, source: 'quorvel' },
  ]);
  assert.equal(diagnostics[0].message, kMessages.QV002);
  step = 'pull unchanged';
  assert.equal(await pull('again'), diagnostics);

  step = 'didChange';
  // Two changes in one notification, as VS Code sends a multi-cursor edit: the sleeping line
  // goes and a test that asserts nothing is added at the end.
  change([
    { range: { start: { line: 4, character: 0 }, end: { line: 5, character: 0 } }, newText: '' },
    {
      range: { start: positionAt(text.length), end: positionAt(text.length) },
      newText: '\n\ndef test_nothing():\n    compute()\n',
    },
  ]);
  assert.equal(lineOf(8), 'def test_nothing():');
  diagnostics = await pull('after didChange');
  assert.equal(diagnostics.length, 1, JSON.stringify(diagnostics));
  const [nothing] = diagnostics;
  assert.equal(nothing.code, 'QV003');
  assert.equal(nothing.message, kMessages.QV003);
  assert.equal(nothing.range.start.line, 8);

  step = 'hover';
  const explained = execFileSync(quorvel, ['explain', 'QV003'], { encoding: 'utf8' });
  const hover = await withTimeout(
    connection.sendRequest('textDocument/hover', {
      textDocument: { uri },
      position: { line: 8, character: nothing.range.start.character + 1 },
    }),
    'the answer to hover',
  );
  assert.equal(hover.contents.kind, 'markdown');
  assert.equal(hover.contents.value.trimEnd(), explained.trimEnd());
  assert.deepEqual(hover.range, nothing.range);

  step = 'codeAction';
  const actions = await withTimeout(
    connection.sendRequest('textDocument/codeAction', {
      textDocument: { uri },
      range: nothing.range,
      context: { diagnostics: [nothing], triggerKind: 1 },
    }),
    'the answer to codeAction',
  );
  assert.deepEqual(
    actions.map((a) => [a.title, a.kind]),
    [
      ['Ignore QV003 on this line', 'quickfix'],
      ['Ignore QV003 in this file', 'quickfix'],
    ],
  );
  const edit = actions[0].edit;
  assert.deepEqual(Object.keys(edit.changes), [uri]);
  change(edit.changes[uri]);
  assert.equal(lineOf(8), 'def test_nothing():  # quorvel: ignore[QV003] -- <reason>');
  diagnostics = await pull('after the quick fix');
  assert.deepEqual(diagnostics, []);

  step = 'didChangeWatchedFiles';
  // With QV001 on again, the `if` in the remaining test is a finding.
  const refreshed = nextRefresh();
  fs.writeFileSync(configPath, '[tool.quorvel]\n');
  connection.sendNotification('workspace/didChangeWatchedFiles', {
    changes: [{ uri: pathToFileURL(configPath).href, type: 2 }],
  });
  await refreshed;
  diagnostics = await pull('after the server asked');
  assert.deepEqual(summary(diagnostics), [
    { code: 'QV001', range: [4, 4, 4, 6], severity: 2, source: 'quorvel' },
  ]);
  assert.equal(diagnostics[0].message, kMessages.QV001);

  step = 'shutdown';
  assert.equal(await withTimeout(connection.sendRequest('shutdown'), 'the answer to shutdown'), null);
  connection.sendNotification('exit');
  const { code, signal } = await withTimeout(exited, 'the server to exit');
  assert.equal(signal, null);
  assert.equal(code, 0, 'the exit status after shutdown and exit');
  assert.deepEqual(messages, [], 'messages the server showed');
  assert.deepEqual(publications, [], 'diagnostics pushed to a client that pulls');
}

session()
  .then(() => {
    console.log('vscode_client: every step passed');
    connection.dispose();
    fs.rmSync(project, { recursive: true, force: true });
  })
  .catch((error) => {
    console.error(`vscode_client: ${step}: ${error.message}`);
    server.kill();
    fs.rmSync(project, { recursive: true, force: true });
    process.exit(1);
  });
