// The image shown where a project has no picture of its own.
export const defaultLogoUrl = './logotipo_default.png'
