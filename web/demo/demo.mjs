// Tessivane for the web: the original and the retouched picture side by
// side, the library running in a Worker. Slider moves that come faster than
// results are coalesced: one job runs, and only the newest settings wait;
// of files picked faster than they open, the newest one wins.
import { LevelDefaultSmooth, LevelDefaultWhiten, LevelMax, LevelMin } from './velumo/constants.mjs';
import { createVelumoWorker } from './velumo/worker.mjs';
import { captionsFor } from './captions.mjs';

const captions = captionsFor(navigator.languages?.length ? navigator.languages : [navigator.language]);
const $ = selector => document.querySelector(selector);
const body = document.body;
const originalCanvas = $('#original');
const resultCanvas = $('#result');
const sliders = { smooth: $('#smooth'), whiten: $('#whiten') };

let velumo = null;
let renewing = null;     // the start of a fresh worker, while one is on its way
let shown = null;        // {name, fileName, pixels, kept, previous}: the picture on screen
let running = false;
let wanted = null;       // the newest job not started yet
let requestedAt = 0;
let picks = 0;           // files picked so far

function showCaptions() {
  document.documentElement.lang = captions.language;
  for (const element of document.querySelectorAll('[data-caption]')) {
    element.textContent = captions[element.dataset.caption];
  }
}

// The sliders' range and starting values are the library's.
function showLevels() {
  for (const [name, value] of [['smooth', LevelDefaultSmooth], ['whiten', LevelDefaultWhiten]]) {
    Object.assign(sliders[name], { min: LevelMin, max: LevelMax, value });
    document.querySelector(`output[for=${name}]`).textContent = value;
  }
}

function say(message) {
  $('#message').textContent = message;
}

function settings() {
  return {
    smooth: Number(sliders.smooth.value),
    whiten: Number(sliders.whiten.value),
    method: document.querySelector('input[name=method]:checked').value,
    faces: $('#faces').checked,
  };
}

// Asks for the result of the shown picture at the current settings.
function request() {
  if (!shown || !velumo) return;
  body.dataset.state = 'busy';
  requestedAt = performance.now();
  wanted = { picture: shown, settings: settings(), requestedAt };
  if (!running) run();
}

async function run() {
  running = true;
  while (wanted) {
    const job = wanted;
    wanted = null;
    if (job.picture !== shown) continue;
    try {
      const result = await velumo.retouch(job.picture.kept, job.settings);
      if (job.picture === shown) draw(result, job);
    } catch (error) {
      await failed(job, error);
    }
  }
  running = false;
}

// A canvas's size is set only when it changes: setting it reallocates it.
function fitCanvas(canvas, { width, height }) {
  if (canvas.width !== width) canvas.width = width;
  if (canvas.height !== height) canvas.height = height;
}

// A face-aware result says how many faces it retouched, or that it found none.
function sayFaces(result) {
  if (result.faces === undefined) return;
  say(result.noFaceFound ? captions.noFace : captions.facesFound(result.faces.length));
  body.dataset.faces = JSON.stringify(result.faces);
}

function draw(result, job) {
  const picture = result.image ?? result;
  fitCanvas(resultCanvas, picture);
  resultCanvas.getContext('2d').putImageData(picture, 0, 0);
  sayFaces(result);
  const milliseconds = velumo.lastCallMilliseconds;
  $('#time').textContent = captions.time(milliseconds.toFixed(1));
  body.dataset.callMs = milliseconds.toFixed(2);
  $('#save').disabled = false;
  placeViews();
  if (wanted) return;
  // Done once the newest result is on screen.
  requestAnimationFrame(() => {
    if (wanted || job.requestedAt !== requestedAt) return;
    body.dataset.screenMs = (performance.now() - job.requestedAt).toFixed(2);
    body.dataset.state = 'done';
  });
}

async function failed(job, error) {
  if (error.name === 'OutOfMemoryError') {
    say(captions.tooLarge(job.picture.fileName));
    await renewWorker(job.picture === shown ? job.picture.previous : shown);
  } else {
    say(captions.failed(error.message));
  }
  body.dataset.state = 'error';
}

// Decodes a file, keeping its orientation and its alpha as they are; the
// pixels are read on a canvas of their own, so that a picture that cannot
// be opened leaves the shown one alone.
async function decode(file) {
  const bitmap = await createImageBitmap(file, { imageOrientation: 'from-image', premultiplyAlpha: 'none' });
  try {
    const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
    const context = canvas.getContext('2d', { willReadFrequently: true });
    context.drawImage(bitmap, 0, 0);
    return context.getImageData(0, 0, bitmap.width, bitmap.height);
  } finally {
    bitmap.close();
  }
}

function baseName(fileName) {
  return fileName.replace(/\.[^.]*$/, '') || 'picture';
}

// WebAssembly memory never shrinks: after a picture too large for it, the
// worker that grew its memory ends, and a fresh one keeps `picture` (if
// any) to show. A fresh one that fails to start leaves a message and no
// worker, as at the start.
async function renewWorker(picture) {
  velumo.dispose();
  velumo = null;
  shown = null;
  renewing = createVelumoWorker().then(fresh => { velumo = fresh; },
                                       error => say(captions.failed(error.message)));
  await renewing;
  renewing = null;
  if (velumo && picture) await show(picture);
}

// Opens a picked file, unless a newer pick came while it was decoded.
async function open(file) {
  const pick = ++picks;
  body.dataset.state = 'busy';
  requestedAt = performance.now();  // a result of the last picture no longer ends the wait
  say('');
  let pixels;
  try {
    pixels = await decode(file);
  } catch (error) {
    if (pick !== picks) return;
    const tooLarge = error instanceof RangeError || error.name === 'QuotaExceededError';
    say((tooLarge ? captions.tooLarge : captions.notPicture)(file.name));
    body.dataset.state = 'error';
    return;
  }
  await renewing;
  if (pick !== picks || !velumo) return;
  const previous = shown && { name: shown.name, fileName: shown.fileName, pixels: shown.pixels };
  await show({ name: baseName(file.name), fileName: file.name, pixels, previous });
  if (pick === picks) request();
}

// The worker keeps the shown picture, so that a job sends only settings.
async function show(picture) {
  const kept = await velumo.keep(picture.pixels);
  // A release that a worker's end overtakes has nothing left to free.
  if (shown) velumo.release(shown.kept).catch(() => {});
  shown = { ...picture, kept };
  fitCanvas(originalCanvas, picture.pixels);
  originalCanvas.getContext('2d').putImageData(picture.pixels, 0, 0);
  centreViews();
}

// The 1:1 view: both canvases at their own size, moved together by
// dragging either pane or by the arrow keys on a focused pane.
let offset = { x: 0, y: 0 };

function clampedOffset({ x, y }) {
  const pane = originalCanvas.parentElement;
  const clamp = (value, room) => (room >= 0 ? room / 2 : Math.min(0, Math.max(room, value)));
  return { x: clamp(x, pane.clientWidth - originalCanvas.width), y: clamp(y, pane.clientHeight - originalCanvas.height) };
}

function placeViews() {
  const fit = $('#fit').checked;
  body.classList.toggle('fit', fit);
  const place = clampedOffset(offset);
  for (const canvas of [originalCanvas, resultCanvas]) {
    canvas.style.transform = fit ? '' : `translate(${place.x}px, ${place.y}px)`;
  }
}

// The middle of the picture in the middle of the panes.
function centreViews() {
  const pane = originalCanvas.parentElement;
  offset = clampedOffset({ x: (pane.clientWidth - originalCanvas.width) / 2,
                           y: (pane.clientHeight - originalCanvas.height) / 2 });
  placeViews();
}

function pan(dx, dy) {
  offset = clampedOffset({ x: offset.x + dx, y: offset.y + dy });
  placeViews();
}

function listenForPanning(pane) {
  let last = null;
  pane.addEventListener('pointerdown', event => {
    if ($('#fit').checked) return;
    last = { x: event.clientX, y: event.clientY };
    pane.setPointerCapture(event.pointerId);
  });
  pane.addEventListener('pointermove', event => {
    if (!last) return;
    pan(event.clientX - last.x, event.clientY - last.y);
    last = { x: event.clientX, y: event.clientY };
  });
  const stop = () => { last = null; };
  pane.addEventListener('pointerup', stop);
  pane.addEventListener('pointercancel', stop);
  const steps = { ArrowLeft: [32, 0], ArrowRight: [-32, 0], ArrowUp: [0, 32], ArrowDown: [0, -32] };
  pane.addEventListener('keydown', event => {
    if (!steps[event.key] || $('#fit').checked) return;
    event.preventDefault();
    pan(...steps[event.key]);
  });
}

function save() {
  const name = `${shown.name}-retouched.png`;
  resultCanvas.toBlob(blob => {
    const link = document.createElement('a');
    link.href = URL.createObjectURL(blob);
    link.download = name;
    link.click();
    setTimeout(() => URL.revokeObjectURL(link.href), 60000);
  }, 'image/png');
}

function listen() {
  $('#file').addEventListener('change', event => {
    const [file] = event.target.files;
    if (file) open(file);
    event.target.value = '';
  });
  for (const [name, slider] of Object.entries(sliders)) {
    slider.addEventListener('input', () => {
      document.querySelector(`output[for=${name}]`).textContent = slider.value;
      request();
    });
  }
  for (const radio of document.querySelectorAll('input[name=method]')) radio.addEventListener('change', request);
  $('#faces').addEventListener('change', () => {
    say('');
    request();
  });
  $('#fit').addEventListener('change', centreViews);
  $('#save').addEventListener('click', save);
  window.addEventListener('resize', placeViews);
  document.querySelectorAll('.pane').forEach(listenForPanning);
  body.addEventListener('dragover', event => {
    event.preventDefault();
    body.classList.add('dragging');
  });
  body.addEventListener('dragleave', () => body.classList.remove('dragging'));
  body.addEventListener('drop', event => {
    event.preventDefault();
    body.classList.remove('dragging');
    const [file] = event.dataTransfer.files;
    if (file) open(file);
  });
}

async function start() {
  showCaptions();
  showLevels();
  listen();
  try {
    velumo = await createVelumoWorker();
  } catch (error) {
    say(captions.failed(error.message));
    body.dataset.state = 'error';
    return;
  }
  body.dataset.module = velumo.module;
  $('#module').textContent = `${velumo.module} · ${captions.threads(velumo.maxThreads)}`;
  const sample = await fetch('sample-portrait.jpg').then(response => response.blob());
  await open(new File([sample], 'sample-portrait.jpg', { type: sample.type }));
}

start();
