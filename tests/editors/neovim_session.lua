-- A Neovim session that uses the README's configuration for Neovim 0.7 to 0.9, as a user's
-- init.lua does, and writes what the editor shows at each step to the file that
-- QUORVEL_NVIM_OUT names. Start it with the Python file to open as the argument, from the
-- project's directory, with `quorvel` on the PATH:
--
--   QUORVEL_NVIM_SNIPPET=... QUORVEL_NVIM_OUT=... nvim --headless --clean -u neovim_session.lua FILE
--
-- Each step waits, up to a timeout, for the diagnostics of the buffer's current version; the
-- session quits with status 1 and an "error:" line in the output when anything fails.

local timeout_ms = 20000
local out = assert(io.open(assert(os.getenv("QUORVEL_NVIM_OUT")), "w"))

local function emit(line)
  out:write(line, "\n")
  out:flush()
end

-- The notices Neovim gives the user, among them the errors the server shows and that of a
-- server quitting with a failure status, go to the output too, where the test sees them.
vim.notify = function(message)
  emit("notify: " .. message)
end

-- The versions of the documents whose diagnostics the server published, and how many times
-- it published them, by URI, recorded after Neovim's own handler has stored the diagnostics.
local published = {}
local publications = {}
local show_diagnostics = vim.lsp.handlers["textDocument/publishDiagnostics"]
vim.lsp.handlers["textDocument/publishDiagnostics"] = function(err, result, ctx, config)
  show_diagnostics(err, result, ctx, config)
  published[result.uri] = result.version
  publications[result.uri] = (publications[result.uri] or 0) + 1
end

dofile(assert(os.getenv("QUORVEL_NVIM_SNIPPET")))

local function wait_for(what, condition)
  if not vim.wait(timeout_ms, condition, 20) then
    error("timed out waiting for " .. what, 0)
  end
end

-- Waits for the diagnostics of the buffer as it is now, then writes them in order, one a
-- line: the step, the code, and the 1-based line and byte column Neovim shows it at.
local function show(step, bufnr, after_publications)
  local uri = vim.uri_from_bufnr(bufnr)
  wait_for(step .. " diagnostics", function()
    return published[uri] ~= nil and published[uri] == vim.lsp.util.buf_versions[bufnr]
      and (publications[uri] or 0) > (after_publications or 0)
  end)
  local diagnostics = vim.diagnostic.get(bufnr)
  table.sort(diagnostics, function(a, b)
    return a.lnum < b.lnum or (a.lnum == b.lnum and a.col < b.col)
  end)
  emit(string.format("%s: %d diagnostics", step, #diagnostics))
  for _, d in ipairs(diagnostics) do
    emit(string.format("%s: %s %d:%d-%d:%d %s: %s", step, d.code, d.lnum + 1, d.col + 1,
      d.end_lnum + 1, d.end_col + 1, d.source, d.message))
  end
end

-- Waits for the diagnostics of the buffer as it is now.
local function settle(bufnr)
  local uri = vim.uri_from_bufnr(bufnr)
  wait_for("the diagnostics of version " .. vim.lsp.util.buf_versions[bufnr], function()
    return published[uri] == vim.lsp.util.buf_versions[bufnr]
  end)
end

local function client_of(bufnr)
  local client
  wait_for("the client to start", function()
    client = vim.lsp.get_active_clients()[1]
    return client ~= nil and client.initialized
  end)
  assert(vim.lsp.buf_is_attached(bufnr, client.id), "the buffer is not attached")
  return client
end

local function request(bufnr, method, params)
  local replies, err = vim.lsp.buf_request_sync(bufnr, method, params, timeout_ms)
  assert(replies, method .. ": " .. tostring(err))
  local _, reply = next(replies)
  assert(reply and not reply.err, method .. " failed: " .. vim.inspect(reply))
  return reply.result
end

local function session()
  local bufnr = vim.api.nvim_get_current_buf()
  emit("filetype: " .. vim.bo[bufnr].filetype)
  local client = client_of(bufnr)
  emit("root: " .. client.config.root_dir)
  show("opened", bufnr)

  -- QV002 is turned off in pyproject.toml, edited and saved in the same Neovim, which tells
  -- the server nothing of it; the test's diagnostics follow all the same.
  local before = publications[vim.uri_from_bufnr(bufnr)]
  vim.cmd("split pyproject.toml")
  vim.api.nvim_buf_set_lines(0, -1, -1, true, { "", "[tool.quorvel.rules.QV002]", "enabled = false" })
  vim.cmd("silent write")
  vim.cmd("close")
  show("configured", bufnr, before)

  -- A call typed one character at a time as the first line of a test shows no finding on the
  -- way, though the test does not parse while the call is open. The test goes again after.
  local kept = vim.api.nvim_buf_line_count(bufnr)
  vim.api.nvim_buf_set_lines(bufnr, -1, -1, true,
    { "", "", "def test_typing():", "    x = compute()", "    assert x == 2" })
  settle(bufnr)
  local typed_at = kept + 3
  local typed = "    time.sleep(1)"
  local seen = {}
  vim.api.nvim_buf_set_lines(bufnr, typed_at, typed_at, true, { "" })
  for length = 1, #typed do
    vim.api.nvim_buf_set_lines(bufnr, typed_at, typed_at + 1, true, { typed:sub(1, length) })
    settle(bufnr)
    for _, d in ipairs(vim.diagnostic.get(bufnr)) do
      seen[#seen + 1] = string.format("%s at %q", d.code, typed:sub(1, length))
    end
  end
  vim.api.nvim_buf_set_lines(bufnr, kept, -1, true, {})
  emit(string.format("typing: %d keystrokes, findings shown: %s", #typed,
    #seen == 0 and "none" or table.concat(seen, ", ")))

  -- The sleep goes, and a test without an assertion comes at the end.
  local lines = vim.api.nvim_buf_get_lines(bufnr, 0, -1, true)
  for index, line in ipairs(lines) do
    if line:find("time.sleep", 1, true) then
      vim.api.nvim_buf_set_lines(bufnr, index - 1, index, true, {})
      break
    end
  end
  vim.api.nvim_buf_set_lines(bufnr, -1, -1, true, { "", "", "def test_nothing():", "    compute()" })
  show("edited", bufnr)

  -- The cursor goes on the test's name, where the user puts it.
  local finding = vim.diagnostic.get(bufnr)[1]
  assert(finding, "no finding to act on")
  local line = vim.api.nvim_buf_get_lines(bufnr, finding.lnum, finding.lnum + 1, true)[1]
  vim.api.nvim_win_set_cursor(0, { finding.lnum + 1, (assert(line:find("nothing"))) })
  local hover = request(bufnr, "textDocument/hover", vim.lsp.util.make_position_params())
  emit("hover: " .. hover.contents.kind .. ": " .. vim.split(hover.contents.value, "\n")[1])

  local params = vim.lsp.util.make_range_params()
  params.context = { diagnostics = vim.lsp.diagnostic.get_line_diagnostics(bufnr, finding.lnum) }
  local actions = request(bufnr, "textDocument/codeAction", params)
  local titles = {}
  local chosen
  for _, action in ipairs(actions) do
    titles[#titles + 1] = action.title
    if action.title == "Ignore " .. finding.code .. " on this line" then chosen = action end
  end
  emit("actions: " .. table.concat(titles, " | "))
  assert(chosen, "no action to ignore the finding on its line")
  vim.lsp.util.apply_workspace_edit(chosen.edit, client.offset_encoding)
  emit("line: " .. vim.api.nvim_buf_get_lines(bufnr, finding.lnum, finding.lnum + 1, true)[1])
  show("ignored", bufnr)

  -- On a line whose comment is mypy's pragma, the directive goes after the pragma, which mypy
  -- reads only at the start of the comment; `check` then reports nothing.
  vim.api.nvim_buf_set_lines(bufnr, -1, -1, true,
    { "", "", "def test_typed():  # type: ignore[misc]", "    compute()" })
  show("typed", bufnr)
  -- This time on the pragma, past the marked `def test_typed`: the whole line reaches it.
  finding = vim.diagnostic.get(bufnr)[1]
  assert(finding, "no finding on the typed line")
  line = vim.api.nvim_buf_get_lines(bufnr, finding.lnum, finding.lnum + 1, true)[1]
  vim.api.nvim_win_set_cursor(0, { finding.lnum + 1, (assert(line:find("misc"))) })
  hover = request(bufnr, "textDocument/hover", vim.lsp.util.make_position_params())
  emit("typed hover: " .. vim.split(hover.contents.value, "\n")[1])
  params = vim.lsp.util.make_range_params()
  params.context = { diagnostics = vim.lsp.diagnostic.get_line_diagnostics(bufnr, finding.lnum) }
  chosen = nil
  for _, action in ipairs(request(bufnr, "textDocument/codeAction", params)) do
    if action.title == "Ignore " .. finding.code .. " on this line" then chosen = action end
  end
  assert(chosen, "no action to ignore the finding on the typed line")
  vim.lsp.util.apply_workspace_edit(chosen.edit, client.offset_encoding)
  emit("typed line: " .. vim.api.nvim_buf_get_lines(bufnr, finding.lnum, finding.lnum + 1, true)[1])
  show("typed ignored", bufnr)
  vim.cmd("silent write")
  local checked = vim.fn.system({ "quorvel", "check", vim.api.nvim_buf_get_name(bufnr) })
  emit(string.format("check: exit %d: %s", vim.v.shell_error, vim.split(checked, "\n")[1]))

  -- Neovim asks the server to shut down and exit; the notice of a failure status is
  -- scheduled when the client goes, and runs before anything scheduled after it.
  vim.lsp.stop_client(client.id)
  wait_for("the server to exit", function()
    return vim.lsp.get_client_by_id(client.id) == nil
  end)
  local drained = false
  vim.schedule(function()
    drained = true
  end)
  wait_for("the notices of the exit", function()
    return drained
  end)
  emit("stopped")
end

vim.api.nvim_create_autocmd("VimEnter", {
  once = true,
  callback = function()
    local ok, err = pcall(session)
    if not ok then
      emit("error: " .. tostring(err))
      out:close()
      vim.cmd("cquit 1")
    end
    out:close()
    vim.cmd("qall!")
  end,
})
