'use strict';
// The player: draws each frame's light, worked out by ilda2html, on a
// canvas, and plays the frames in order at the speed a projector can.
(() => {
  const show = JSON.parse(document.getElementById('show').textContent);
  // How the light is drawn, as ilda2html (and ilda2svg) draws it.
  const drawing = show.drawing;
  const frameCount = show.frames;

  // The frames' light is in blocks of base64, and their index in blocks of
  // JSON, each read when a frame in it is shown, and a few kept for the
  // frames that follow.
  function blockReader(kind, kept, read) {
    const blocks = new Map();
    let lastNumber = -1;
    let last = null;
    return (number) => {
      if (number === lastNumber) return last;
      let block = blocks.get(number);
      if (block === undefined) {
        block = read(document.getElementById(`${kind}-${number}`).textContent);
        if (blocks.size >= kept) blocks.delete(blocks.keys().next().value);
      } else {
        blocks.delete(number);
      }
      blocks.set(number, block);
      lastNumber = number;
      last = block;
      return block;
    };
  }
  const dataBlock = blockReader('data', 4, (base64) => {
    const text = atob(base64.trim());
    const bytes = new Uint8Array(text.length);
    for (let i = 0; i < text.length; i += 1) bytes[i] = text.charCodeAt(i);
    return new DataView(bytes.buffer);
  });
  const indexBlock = blockReader('index', 8, (json) => JSON.parse(json));

  // Each frame's entry: [offset in its data block, points, lit points,
  // dwells, loop-back kind, loop-back colour, name, data block, loop-back
  // dash, loop-back gap]. A point is x, y (int16) and the drawn colour (12
  // bits) with the kind of the move that arrives there; a dwell is x, y,
  // colour and the radius of its dot. All little-endian.
  function frameAt(index) {
    return indexBlock(Math.floor(index / show.indexFrames))[index % show.indexFrames];
  }

  const moveLit = 1;
  const moveBlanked = 2;

  const el = (id) => document.getElementById(id);
  const canvas = el('picture');
  const context = canvas.getContext('2d');
  const slider = el('slider');
  const fpsInput = el('fps');
  const rateInput = el('scan-rate');
  const blankedBox = el('blanked');

  let current = 0;
  let playing = true;
  let shownAt = 0;
  let scanRate = show.scanRate;
  let fps = show.fps;

  function cssColour(drawn) {
    return `#${((drawn >> 8) & 15).toString(16)}${((drawn >> 4) & 15).toString(16)}${(drawn & 15).toString(16)}`;
  }

  function pointAt(frame, i) {
    const data = dataBlock(frame[7]);
    const at = frame[0] + i * 6;
    const word = data.getUint16(at + 4, true);
    return { x: data.getInt16(at, true), y: data.getInt16(at + 2, true), colour: word & 0xfff, kind: word >> 12 };
  }

  function scanSeconds(frame) {
    return frame[1] / scanRate;
  }

  // A frame is shown for 1/F seconds, or for one scan of it when longer.
  function showSeconds(frame) {
    return Math.max(1 / fps, scanSeconds(frame));
  }

  function size() {
    const stage = el('stage');
    return Math.max(64, Math.floor(Math.min(stage.clientWidth, stage.clientHeight)));
  }

  function fit() {
    const pixels = size();
    const ratio = window.devicePixelRatio || 1;
    canvas.style.width = `${pixels}px`;
    canvas.style.height = `${pixels}px`;
    canvas.width = Math.round(pixels * ratio);
    canvas.height = Math.round(pixels * ratio);
  }

  // The loop-back, dashed, from the last point to the first.
  function strokeLoopBack(frame, width, colour) {
    const first = pointAt(frame, 0);
    const end = pointAt(frame, frame[1] - 1);
    context.setLineDash([frame[8], frame[9]]);
    context.lineWidth = width;
    context.strokeStyle = colour;
    context.beginPath();
    context.moveTo(end.x, end.y);
    context.lineTo(first.x, first.y);
    context.stroke();
    context.setLineDash([]);
  }

  // Light is drawn first, adding where it overlaps ("lighter"), the lit
  // loop-back with it; then what lies beneath it, the blanked moves and a
  // blanked loop-back, and the black behind everything, each under what is
  // already there.
  function draw(index) {
    const frame = frameAt(index);
    const scale = canvas.width / 65536;
    context.setTransform(1, 0, 0, 1, 0, 0);
    context.globalCompositeOperation = 'source-over';
    context.clearRect(0, 0, canvas.width, canvas.height);
    // Frame units, +Y up.
    context.setTransform(scale, 0, 0, -scale, canvas.width / 2, canvas.height / 2);
    context.lineCap = 'round';
    context.lineJoin = 'round';
    const count = frame[1];
    const paths = new Map();
    const blanked = new Path2D();
    let last = null;
    for (let i = 0; i < count; i += 1) {
      const point = pointAt(frame, i);
      if (last !== null && point.kind === moveLit) {
        if (!paths.has(point.colour)) paths.set(point.colour, new Path2D());
        const path = paths.get(point.colour);
        path.moveTo(last.x, last.y);
        path.lineTo(point.x, point.y);
      } else if (last !== null && point.kind === moveBlanked) {
        blanked.moveTo(last.x, last.y);
        blanked.lineTo(point.x, point.y);
      }
      last = point;
    }
    context.globalCompositeOperation = 'lighter';
    context.lineWidth = drawing.litWidth;
    for (const [colour, path] of paths) {
      context.strokeStyle = cssColour(colour);
      context.stroke(path);
    }
    if (frame[4] === moveLit) strokeLoopBack(frame, drawing.litWidth, cssColour(frame[5]));
    const data = dataBlock(frame[7]);
    const dwellsAt = frame[0] + count * 6;
    for (let i = 0; i < frame[3]; i += 1) {
      const at = dwellsAt + i * 8;
      context.fillStyle = cssColour(data.getUint16(at + 4, true));
      context.beginPath();
      context.arc(data.getInt16(at, true), data.getInt16(at + 2, true), data.getUint16(at + 6, true), 0, 2 * Math.PI);
      context.fill();
    }
    context.globalCompositeOperation = 'destination-over';
    if (blankedBox.checked) {
      context.setLineDash(drawing.blankedDash);
      context.lineWidth = drawing.blankedWidth;
      context.strokeStyle = drawing.blankedColour;
      context.stroke(blanked);
      context.setLineDash([]);
    }
    if (frame[4] === moveBlanked) strokeLoopBack(frame, drawing.blankedWidth, drawing.blankedColour);
    context.setTransform(1, 0, 0, 1, 0, 0);
    context.fillStyle = '#000';
    context.fillRect(0, 0, canvas.width, canvas.height);
    context.globalCompositeOperation = 'source-over';
  }

  function describeTime(seconds) {
    return seconds < 1 ? `${(seconds * 1000).toFixed(2)} ms` : `${seconds.toFixed(2)} s`;
  }

  function describeRedraws(redraws) {
    return redraws.toFixed(redraws < 10 ? 2 : redraws < 100 ? 1 : 0);
  }

  function showInfo(index) {
    const frame = frameAt(index);
    el('counter').textContent = `frame ${index + 1} of ${frameCount}`;
    slider.value = String(index + 1);
    el('name').textContent = frame[6] === '' ? '(none)' : frame[6];
    el('points').textContent = String(frame[1]);
    el('lit').textContent = String(frame[2]);
    el('scan').textContent = describeTime(scanSeconds(frame));
    const redraws = frame[1] === 0 ? 0 : scanRate / frame[1];
    const flickers = frame[1] > 0 && redraws < drawing.flickerRedraws;
    const shown = el('redraws');
    shown.textContent = `${describeRedraws(redraws)} times a second${flickers ? ': it flickers' : ''}`;
    shown.className = flickers ? 'flickers' : '';
  }

  function followAddress() {
    if (!playing) history.replaceState(null, '', `#frame=${current + 1}`);
  }

  function go(index) {
    current = ((index % frameCount) + frameCount) % frameCount;
    draw(current);
    showInfo(current);
    followAddress();
  }

  function setPlaying(on) {
    playing = on;
    el('play').textContent = playing ? 'Pause' : '\u25B6 Play';
    shownAt = performance.now();
    followAddress();
  }

  function step(by) {
    setPlaying(false);
    go(current + by);
  }

  function tick(now) {
    if (playing && frameCount > 1 && now - shownAt >= showSeconds(frameAt(current)) * 1000) {
      shownAt = now;
      go(current + 1);
    }
    requestAnimationFrame(tick);
  }

  function frameFromAddress() {
    const match = /^#frame=(\d+)$/.exec(window.location.hash);
    if (!match) return null;
    return Math.min(Math.max(Number(match[1]), 1), frameCount) - 1;
  }

  function readNumber(input, least, most, fallback) {
    const value = Number(input.value);
    return Number.isFinite(value) && value >= least && value <= most ? value : fallback;
  }

  function listFindings() {
    const list = el('findings');
    for (const [level, text] of show.findings) {
      const item = document.createElement('li');
      item.className = level;
      item.textContent = `${level}: ${text}`;
      list.appendChild(item);
    }
    if (show.findings.length === 0) {
      const item = document.createElement('li');
      item.textContent = 'nothing';
      list.appendChild(item);
    }
  }

  slider.max = String(frameCount);
  rateInput.min = String(drawing.slowestScanRate);
  rateInput.max = String(drawing.fastestScanRate);
  fpsInput.value = String(fps);
  rateInput.value = String(scanRate);
  el('first').addEventListener('click', () => { setPlaying(false); go(0); });
  el('last').addEventListener('click', () => { setPlaying(false); go(frameCount - 1); });
  el('previous').addEventListener('click', () => step(-1));
  el('next').addEventListener('click', () => step(1));
  el('play').addEventListener('click', () => setPlaying(!playing));
  slider.addEventListener('input', () => { setPlaying(false); go(Number(slider.value) - 1); });
  fpsInput.addEventListener('change', () => { fps = readNumber(fpsInput, 1, 1000, fps); fpsInput.value = String(fps); });
  rateInput.addEventListener('change', () => {
    scanRate = readNumber(rateInput, drawing.slowestScanRate, drawing.fastestScanRate, scanRate);
    rateInput.value = String(scanRate);
    showInfo(current);
  });
  blankedBox.addEventListener('change', () => draw(current));
  document.addEventListener('keydown', (event) => {
    if (event.target instanceof HTMLInputElement && event.target.type === 'number') return;
    const actions = {
      ' ': () => setPlaying(!playing),
      ArrowLeft: () => step(-1),
      ArrowRight: () => step(1),
      Home: () => { setPlaying(false); go(0); },
      End: () => { setPlaying(false); go(frameCount - 1); },
      b: () => { blankedBox.checked = !blankedBox.checked; draw(current); },
      B: () => { blankedBox.checked = !blankedBox.checked; draw(current); },
    };
    const action = actions[event.key];
    if (action) {
      event.preventDefault();
      action();
    }
  });
  window.addEventListener('hashchange', () => {
    const wanted = frameFromAddress();
    if (wanted !== null && wanted !== current) { setPlaying(false); go(wanted); }
  });
  window.addEventListener('resize', () => { fit(); draw(current); });

  listFindings();
  fit();
  const opened = frameFromAddress();
  setPlaying(opened === null && frameCount > 1);
  go(opened === null ? 0 : opened);
  document.body.dataset.ready = 'true';
  requestAnimationFrame(tick);
})();
