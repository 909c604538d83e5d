// The page's captions in English and in the desktop demo's Chinese, chosen
// by the browser's language.
const english = {
  language: 'en',
  open: 'Open picture',
  save: 'Save picture',
  fit: ' Whole picture',
  smooth: 'Smoothing',
  whiten: 'Whitening',
  method: 'Whitening method:',
  log: 'Log curve',
  balance: 'Colour balance',
  faces: ' Faces only',
  facesFound: count => (count === 1 ? 'Retouched 1 face.' : `Retouched ${count} faces.`),
  noFace: 'No face found: the picture is as it was.',
  original: 'Original',
  result: 'Result',
  time: milliseconds => `Processing time ${milliseconds} ms`,
  notPicture: name => `“${name}” is not a picture this browser can open; the last picture stays.`,
  tooLarge: name => `“${name}” is too large for the memory available here; the last picture stays.`,
  failed: message => `Processing failed: ${message}`,
  threads: count => (count === 1 ? '1 thread' : `${count} threads`),
};

const chinese = {
  language: 'zh-CN',
  open: '选择图像',
  save: '保存图像',
  fit: ' 完整预览',
  smooth: '磨皮程度',
  whiten: '美白程度',
  method: '美白方式：',
  log: '基于log曲线',
  balance: '基于色彩平衡',
  faces: ' 仅处理人脸',
  facesFound: count => `已处理 ${count} 张人脸。`,
  noFace: '未找到人脸：图像保持原样。',
  original: '原图',
  result: '效果图',
  time: milliseconds => `算法用时 ${milliseconds} ms`,
  notPicture: name => `无法打开“${name}”：不是浏览器能读取的图像。仍显示上一幅图像。`,
  tooLarge: name => `“${name}”太大，内存不足。仍显示上一幅图像。`,
  failed: message => `处理失败：${message}`,
  threads: count => `${count} 个线程`,
};

export function captionsFor(languages) {
  return /^zh\b/i.test(languages[0] ?? '') ? chinese : english;
}
